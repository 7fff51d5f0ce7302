#pragma once

#include "assistant/models/deviceinfo.h"
#include "assistant/sessions/sessionhost.h"
#include "assistant/takeover/startrdpdata.h"
#include "common/singleapp/qtsingleapplication.h"
#include "xmpp/observer/loxicheckresult.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>

class AssistantWindow;
class AuthData;
class UpdaterThread;
class EncryptedSettings;
class SessionStatusTracker;
class TakeoverFlow;
class ViewerSessions;

namespace remote::ipc {
class IpcTcpServer;
}
namespace telemetry {
class NetworkLogSender;
}

// The controller's application object: one per user session. The first
// instance builds telemetry, the encrypted settings, the main controller object
// and the IPC server; a later start hands its link or "activate" to the first
// and ends.
class SingleApplication final : public SharedTools::QtSingleApplication, private SessionHost
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleApplication)
    // The update check's last report, as the About dialog reads it.
    Q_PROPERTY(int majorityLevel READ majorityLevel)
    Q_PROPERTY(QString url READ url)

public:
    SingleApplication(const QString& id, int& argc, char** argv);
    ~SingleApplication() override;

    // True when another instance runs and this one is only to hand over.
    bool isSecondInstance() const;
    void notifyRunningInstance(const QString& link);
    // False when the console could not be loaded; everything else is built anyway.
    bool init(const QString& link);

    void showError(const QString& text) override;
    // The device's record from the device list; the empty record (id -1) when unknown.
    DeviceInfo deviceInfo(const QString& token) const override;

    void releaseComponents();

    AssistantWindow* window() const { return m_window.get(); }
    EncryptedSettings* settings() const { return m_settings; }
    remote::ipc::IpcTcpServer* ipcServer() const { return m_ipcServer; }
    // The viewer sessions and the conversation with their viewers.
    ViewerSessions* sessions() const { return m_sessions; }
    // Follows every session for telemetry.
    SessionStatusTracker* statusTracker() const { return m_tracker.get(); }
    // The audit record of the technician's leaving; loginTimeMs 0 while nobody is logged in.
    static QJsonObject exitAuditEvent(bool loggedIn, qint64 loginTimeMs, qint64 nowMs, bool withWindow,
                                      const QString& accountName);
    // Viewer type ("qel", "fenn") to the protocol version this controller speaks with it.
    QMap<QString, QString> supportedViewerProtocols() const { return m_supportedViewerProtocols; }
    UpdaterThread* updaterThread() const { return m_updaterThread.get(); }
    // The last report of the update check; level -1 before the first.
    int majorityLevel() const { return m_majorityLevel; }
    QString url() const { return m_url; }
    QString newVersion() const { return m_newVersion; }

Q_SIGNALS:
    void sigSetSettingsValue(const QString& key, const QVariant& value);

public Q_SLOTS:
    void initialize(AuthData& auth);
    // The takeover: a link from the console, a link kept or passed on, and the device's verdicts.
    void openFennLink(const QString& fennUrl, const QString& token);
    void openFennLinkDelayed(const QString& fennUrl, const QString& deviceToken);
    void onCheckConnectionResult(const QString& token, LoxiCheckResult result, const QJsonObject& json);
    void onStartLoxiResult(const StartRdpData& data);
    void onLoxiStatus(const StartRdpData& data);
    void onSetSettingsValue(const QString& key, const QVariant& value);
    void checkVersions();
    void messageReceivedFromOtherInst(int nMessageId, const QByteArray& data);
    void messageReceivedFromOtherInst2(const QString& message);
    void onVersionInfoUpdate(const QString& installedVersion, const QString& newVersion, const QString& ulr,
                             int magorityLevel);
    void onCloseApplication();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initTelemetry();
    void stopTelemetry();
    void notifyStillRunning();
    void startUpdater();
    void stopUpdater();

    QString technicianName() const override;
    qint64 showAboutDialog() override;

    bool m_loxiSupported = true;
    bool m_fennSupported = true;
    QMap<QString, QString> m_supportedViewerProtocols;
    remote::ipc::IpcTcpServer* m_ipcServer = nullptr;
    std::unique_ptr<AssistantWindow> m_window;
    std::unique_ptr<SessionStatusTracker> m_tracker;
    ViewerSessions* m_sessions = nullptr;
    TakeoverFlow* m_takeover = nullptr;
    std::unique_ptr<UpdaterThread> m_updaterThread;
    QString m_installedVersion;
    QString m_newVersion;
    QString m_url;
    int m_majorityLevel = -1;
    EncryptedSettings* m_settings = nullptr;
    std::shared_ptr<telemetry::NetworkLogSender> m_logSender;
    // Cleared by the first close of the console window, which shows the tray balloon.
    bool m_stillRunningNotice = true;
};
