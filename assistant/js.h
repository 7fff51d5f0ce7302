#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class EncryptedSettings;

namespace transport {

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

private:
    EncryptedSettings* m_settings;
};

} // namespace transport
