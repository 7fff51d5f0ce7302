#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

class EncryptedSettings;

namespace transport {

class Http;

// The console's native link, published as "Transport". The native side reaches
// the console through its first three signals; the console's requests come
// back as the on* signals, which the main controller object handles.
class Js final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Js)

public:
    Js(EncryptedSettings* settings, QObject* parent);
    ~Js() override;

    // The store the console's values live in; not owned.
    EncryptedSettings* settings() const { return m_settings; }

Q_SIGNALS:
    void showWindow();
    void exitApp();
    void iconActivated();
    void signalDeviceStatusChanged(const QString& json);
    void jsNotifier(const QString& type, const QString& msg);
    void jsHttpGetResponse(const QByteArray& data);
    void onJsOpen(const QString& cmd, const QString& value, const QString& token);
    void onJsEvent(const QString& event, const QString& value);
    void onJsCalcHmac(const QString& resultId, const QString& message);
    void onJsLog(int severity, const QString& msgJson);

public Q_SLOTS:
    // The stored value, or an invalid value (undefined in the scripts) for a key never written.
    QVariant getValue(const QString& key);
    void setValue(const QString& key, const QVariant& value);
    void setString(const QString& key, const QString& value);
    // The stored login data; empty when there is none.
    QString getAuthData();
    void setAuthData(const QByteArray& data);
    // Stores msg under the key named by type.
    void jsCommand(const QString& type, const QByteArray& msg);
    void jsOpen(const QString& cmd, const QString& value, const QString& token);
    void jsEvent(const QString& event, const QString& value);
    void jsCalcHmac(const QString& resultId, const QString& message);
    void jsLog(int severity, const QString& msgJson);
    // Computes nothing: the HMAC comes back through jsNotifier after jsCalcHmac.
    QString jsGetHmac(const QString& message);
    QString jsRequest(const QString& type);
    // {"url", "requestId", "headers", "payload"} in; the reply comes as jsHttpGetResponse.
    void jsHttpGetRequest(const QByteArray& data);
    void jsHttpPutRequest(const QByteArray& data);
    void slHttpRequestFinished(const QByteArray& data);

private:
    Http& http();

    EncryptedSettings* m_settings;
    Http* m_http = nullptr;
};

} // namespace transport
