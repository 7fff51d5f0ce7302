#pragma once

#include "common/network/networkaccessmanager.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QSslError>
#include <QString>

#include <memory>
#include <vector>

class QAuthenticator;

Q_DECLARE_METATYPE(QNetworkRequest*)

// Sends requests from the event loop, falls back to a direct connection when a
// proxy fails, and hands each finished reply to the concrete client. A request
// is sent again (directly, and at most once) only when it never reached the
// server: a reply with an HTTP status from the server is final.
class BaseHttpClient : public QObject
{
    Q_OBJECT
public:
    explicit BaseHttpClient(QObject* parent = nullptr);
    ~BaseHttpClient() override;
    Q_DISABLE_COPY_MOVE(BaseHttpClient)

Q_SIGNALS:
    void postGet(QNetworkRequest* request, const QString& requestId);
    void postPut(QNetworkRequest* request, const QByteArray& data);
    void getPosted(QNetworkReply* reply);

protected:
    void get(const QNetworkRequest& request, const QString& requestId);
    void put(const QNetworkRequest& request, const QByteArray& body);

    // handleFinished ends every request that was not superseded by a direct
    // re-send, exactly once; a failed one gets handleReplyError just before.
    virtual void handleFinished(QNetworkReply* reply) = 0;
    virtual void handleReplyError(QNetworkReply* reply) = 0;
    virtual void handleSslErrors(QNetworkReply* reply, const QList<QSslError>& errors) = 0;

protected Q_SLOTS:
    void doGet(QNetworkRequest* pRequest, const QString& requestId);
    void doPut(QNetworkRequest* pRequest, const QByteArray& data);
    void onBaseRequestFinished();
    void onBaseReplyError(QNetworkReply::NetworkError code);
    void onBaseSslErrors(QNetworkReply* pReply, const QList<QSslError>& list);
    void proxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* pAuthenticator);

private:
    struct PendingRequest
    {
        QNetworkRequest request;
        QByteArray body;
        int kind = 0;
    };

    QNetworkRequest* queueCopy(const QNetworkRequest& request);
    std::unique_ptr<QNetworkRequest> takeQueued(QNetworkRequest* request);
    void watch(QNetworkReply* reply, const QNetworkRequest& request, const QByteArray& body, int kind);
    void resend(QNetworkReply* reply);
    void enterDirectMode();
    void directForResend(const QNetworkRequest& request);
    void leaveDirectMode();

    // A child as well as a member, so that the owner's object tree shows it.
    common::network::NetworkAccessManager m_manager{this};
    // Copies travelling through the queued postGet/postPut; freed when started or with the client.
    std::vector<std::unique_ptr<QNetworkRequest>> m_queued;
    QHash<QNetworkReply*, PendingRequest> m_pendingRequests;
    bool m_proxyAuthTried = false;
    bool m_directMode = false;
    QNetworkProxy m_savedProxy;
};
