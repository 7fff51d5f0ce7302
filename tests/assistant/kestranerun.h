#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>

namespace testsupport {

// Kestrane as a real process for tests: its own IPC port, the private home of
// the test process (so settings and the single-instance lock are the test's),
// and its log read back from the data folder.
class KestraneRun final
{
public:
    explicit KestraneRun(quint16 ipcPort);
    ~KestraneRun();
    Q_DISABLE_COPY_MOVE(KestraneRun)

    static QString program();
    // Logging on at every level, so that a test can read what happened.
    static void enableLogging();
    // Every log file of every Kestrane that ran in this home, concatenated.
    static QString log();
    static void clearLogs();
    // Kestrane's user settings cleared down to those of a fresh install in the
    // TEST environment (location EUC1); the caller adds its own and syncs.
    static std::unique_ptr<QSettings> freshTestSettings();
    // The login Kestrane keeps after the technician "tech" (password "secret")
    // signed in to a company's Morva portal, "Stay signed in" ticked: stored as
    // AuthData, it signs Kestrane in at its next start.
    static QByteArray keptMorvaLogin(const QString& company, const QString& morvaDomain);

    void setEnvironment(const QString& name, const QString& value) { m_environment.insert(name, value); }
    // Shows its windows on the display of that environment (an X server's).
    void showOn(const QProcessEnvironment& display);
    // Reaches every web service name through the portal stand-in's loopback port.
    void reachPortal(const QString& caFile, const QString& hostMap);
    // Its company clients log in to this XMPP server.
    void reachXmpp(const QString& host, quint16 port, const QString& caFile);
    QProcess& process() { return m_process; }
    quint16 ipcPort() const { return m_ipcPort; }

    void start(const QStringList& arguments = {});
    // True once something accepts connections on the IPC port.
    bool isListening() const;
    // SIGTERM, then up to timeoutMs for the exit; true on a normal exit with code 0.
    bool terminate(int timeoutMs = 15000);

private:
    quint16 m_ipcPort;
    QProcessEnvironment m_environment;
    QProcess m_process;
};

} // namespace testsupport
