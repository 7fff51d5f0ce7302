/*
 * Implements the console's native link. Script values go to and from the encrypted settings, with
 * secret keys logged only by their length. Open, event, HMAC and log requests are re-emitted as
 * signals. HTTP GET and PUT requests are built from the scripts' JSON and sent through an Http
 * helper that is created on first use. Every reply is relayed back through jsHttpGetResponse.
 */
#include "assistant/js.h"

#include "common/http/gethttprequest.h"
#include "common/http/http.h"
#include "common/http/puthttprequest.h"
#include "common/link/maskedlink.h"
#include "common/settings/encryptedsettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>
#include <QtDebug>

namespace transport {

namespace {

// Used both by the login getters and setters and by isSecretKey, so login data stored through any
// path is masked in the log.
const QString AUTH_DATA_KEY = QStringLiteral("AuthData");

// Values under these keys, and the login the console reports, carry passwords
// or session tokens: the log shows their length only.
bool isSecretKey(const QString& key)
{
    return key == AUTH_DATA_KEY || key == QLatin1String("loginHistory") || key == QLatin1String("UserLoggedIn");
}

QString loggable(const QString& key, const QString& value)
{
    // A 40-character token is logged as "(40 characters)".
    if (isSecretKey(key))
        return QStringLiteral("(%1 characters)").arg(value.size());
    return value;
}

void fill(IHttpRequest& request, const QByteArray& data)
{
    // Invalid JSON gives an empty object, and the request then gets an empty id and URL.
    const QJsonObject json = QJsonDocument::fromJson(data).object();
    request.setRequestId(json.value(QLatin1String("requestId")).toString());
    request.setUrl(json.value(QLatin1String("url")).toString());
    const QJsonValue payload = json.value(QLatin1String("payload"));
    // A missing or null payload leaves the payload unset. Any other value goes through toString,
    // which gives an empty string for a number or an object, so a script must send the payload as
    // a string.
    if (!payload.isUndefined() && !payload.isNull())
        request.setPayload(payload.toString());
    QVariantMap headers;
    const QJsonObject headerObject = json.value(QLatin1String("headers")).toObject();
    for (auto it = headerObject.begin(); it != headerObject.end(); ++it)
        headers.insert(it.key(), it.value().toVariant().toString());
    request.setHeaders(headers);
}

} // namespace

Js::Js(EncryptedSettings* settings, QObject* parent) : QObject(parent), m_settings(settings) {}

Js::~Js()
{
    // Nothing was created if the scripts never sent a request.
    if (!m_http)
        return;
    // Disconnected first, so that nothing Http emits while it is being destroyed reaches this
    // object, whose own destructor is already running.
    disconnect(m_http, nullptr, nullptr, nullptr);
    delete m_http;
}

Http& Js::http()
{
    // Made on the first request: its network manager is not worth delaying
    // the console's first frame for, and the scripts seldom ask.
    if (!m_http) {
        // Created with this object as its parent, and connected once, here, so each reply is
        // relayed exactly once.
        m_http = new Http(this);
        connect(m_http, &Http::onHttpRequestFinished, this, &Js::slHttpRequestFinished);
    }
    return *m_http;
}

QVariant Js::getValue(const QString& key)
{
    // The invalid default lets the scripts tell a key that was never written apart from one that
    // holds an empty value.
    return m_settings->value(key, QVariant());
}

void Js::setValue(const QString& key, const QVariant& value)
{
    qDebug() << "setValue: " << key << "with value: " << loggable(key, value.toString());
    m_settings->setValue(key, value);
}

void Js::setString(const QString& key, const QString& value)
{
    qDebug() << "setString: " << key << "with value: " << loggable(key, value);
    m_settings->setValue(key, QVariant(value));
}

QString Js::getAuthData()
{
    // setAuthData stores bytes, which are decoded here as UTF-8; a missing key gives an empty
    // string.
    return QString::fromUtf8(m_settings->value(AUTH_DATA_KEY).toByteArray());
}

void Js::setAuthData(const QByteArray& data)
{
    m_settings->setValue(AUTH_DATA_KEY, data);
}

void Js::jsCommand(const QString& type, const QByteArray& msg)
{
    const QString text = QString::fromUtf8(msg);
    qDebug() << "called: " << loggable(type, text) << "with type: " << type;
    // Stored as text rather than raw bytes, so jsRequest can read it back as a string.
    m_settings->setValue(type, text);
}

void Js::jsOpen(const QString& cmd, const QString& value, const QString& token)
{
    qDebug() << "jsOpen: " << cmd << "with url: " << maskedLink(value) << ", token: " << token;
    Q_EMIT onJsOpen(cmd, value, token);
}

void Js::jsEvent(const QString& event, const QString& value)
{
    qDebug() << "jsEvent: " << event << "with url: " << loggable(event, value);
    Q_EMIT onJsEvent(event, value);
}

void Js::jsCalcHmac(const QString& resultId, const QString& message)
{
    qDebug() << "jsCalcHmac resultId:" << resultId << " message:" << message;
    Q_EMIT onJsCalcHmac(resultId, message);
}

void Js::jsLog(int severity, const QString& msgJson)
{
    Q_EMIT onJsLog(severity, msgJson);
}

QString Js::jsGetHmac(const QString& message)
{
    Q_UNUSED(message)
    const QString result;
    qDebug() << "GetHmac:" << result;
    return result;
}

QString Js::jsRequest(const QString& type)
{
    qDebug() << "Requested settings for: " << type;
    // A key that was never written gives an empty string.
    const QString value = m_settings->stringValue(type, QString());
    qDebug() << "Settings for " << type << " " << loggable(type, value);
    return value;
}

void Js::jsHttpGetRequest(const QByteArray& data)
{
    GetHttpRequest request;
    fill(request, data);
    // fill has to run first so that the request carries the script's requestId; the reply arrives
    // later through slHttpRequestFinished.
    http().sendRequest(request);
}

void Js::jsHttpPutRequest(const QByteArray& data)
{
    PutHttpRequest request;
    fill(request, data);
    http().sendRequest(request);
}

void Js::slHttpRequestFinished(const QByteArray& data)
{
    // GET and PUT replies both go out through this one signal, unchanged.
    Q_EMIT jsHttpGetResponse(data);
}

} // namespace transport
