#pragma once

#include "common/network/networkaccessmanager.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslError>

class QNetworkReply;

// Posts the viewer's statistics to the plug-in log endpoint of the current
// environment and tells whether the answer announces an update.
class HttpClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpClient)

public:
    // With the network seams of the environment.
    HttpClient();
    explicit HttpClient(common::network::NetworkSeams seams);
    ~HttpClient() override;

    // True only for a JSON object whose "update" is the boolean true.
    static bool updateAnnounced(const QByteArray& body);

Q_SIGNALS:
    // Once per request: true only when the answer is a JSON object with "update" true.
    void signalResponseData(bool updateAvailable);

public Q_SLOTS:
    void slotSendEventRequest(const QJsonObject& data);
    void slotReplyFinished(QNetworkReply* reply);
    void slotSslError(QNetworkReply* reply, const QList<QSslError>& error);

private:
    // False when the reply has been answered already.
    static bool answer(QNetworkReply* reply);

    common::network::NetworkAccessManager m_manager;
};
