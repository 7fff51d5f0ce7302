#pragma once

#include "common/http/basehttpclient.h"

#include <QByteArray>
#include <QHash>

class IHttpRequest;

namespace transport {

// The console's HTTP client: one compact JSON result per request.
class Http final : public BaseHttpClient
{
    Q_OBJECT
public:
    explicit Http(QObject* parent = nullptr);
    ~Http() override;
    Q_DISABLE_COPY_MOVE(Http)

    void sendRequest(const IHttpRequest& request);

Q_SIGNALS:
    void sigRequestFinished(int httpStatusCode);
    void onHttpRequestFinished(const QByteArray& json);

protected:
    void handleFinished(QNetworkReply* reply) override;
    void handleReplyError(QNetworkReply* reply) override;
    void handleSslErrors(QNetworkReply* reply, const QList<QSslError>& errors) override;

private:
    void finish(const QByteArray& json, int code);
    // Not a web URL: the caller still gets one result, a failure.
    void refuse(const QUrl& url, const QString& requestId);

    // Every header ever given is sent with every later request; the console relies on that.
    QHash<QByteArray, QByteArray> m_headerTable;
};

} // namespace transport
