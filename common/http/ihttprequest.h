/*
 * Holds the header, URL, payload and requestId values the console sets on a request, and lets each
 * subclass name its kind through type(). The base copy members are protected, so only subclasses
 * copy these fields.
 */
#pragma once

#include <QString>
#include <QVariantMap>

// A request as the console describes it; the client turns it into a network request.
class IHttpRequest
{
public:
    enum Kind
    {
        Get = 0,
        Put = 1
    };

    virtual ~IHttpRequest() = default;
    // Returns one of the Kind values; Http sends only Get and Put.
    virtual int type() const = 0;

    QVariantMap headers() const { return m_headers; }
    void setHeaders(const QVariantMap& headers) { m_headers = headers; }
    QString url() const { return m_url; }
    void setUrl(const QString& url) { m_url = url; }
    QString payload() const { return m_payload; }
    void setPayload(const QString& payload) { m_payload = payload; }
    QString requestId() const { return m_requestId; }
    void setRequestId(const QString& requestId) { m_requestId = requestId; }

protected:
    IHttpRequest() = default;
    IHttpRequest(const IHttpRequest&) = default;
    IHttpRequest& operator=(const IHttpRequest&) = default;

private:
    QVariantMap m_headers;
    QString m_url;
    QString m_payload;
    QString m_requestId;
};
