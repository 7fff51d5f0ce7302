#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace testsupport {

class XmppServer;

// tools/device-sim as a child process on a test XMPP server: the devices of a
// fixture file (their accounts registered first), a script fed through its
// standard input, and its record read from its standard output.
class DeviceSim final
{
public:
    struct Options
    {
        QStringList devices; // tokens; all devices of the fixture when empty
        bool withRemoting = false;
        QStringList scriptFiles;
    };
    using Match = std::function<bool(const QJsonObject&)>;

    DeviceSim(XmppServer& server, const QString& fixtureFile, const Options& options);
    ~DeviceSim();
    Q_DISABLE_COPY_MOVE(DeviceSim)

    // Writes a generated fixture file whose devices live on the test server's domain.
    static void generateFixture(const QString& path, int devices, int companies);
    // The devices of a fixture file as the portal lists them.
    static QJsonArray portalDevices(const QString& fixtureFile);

    // Waits until every device is logged in; false when that fails.
    bool waitOnline();
    // One script line (a JSON object, or any text for hostile input).
    void script(const QByteArray& line);
    // From now on every device offers only the newer viewer at "check_point":
    // the controller then starts it with "start_loxi", whatever the link asked for.
    void offerOnlyTheNewerViewer();
    // The first record from index `from` on that matches, waiting for it; an
    // empty object after the time-out.
    QJsonObject waitFor(const Match& match, int from = 0, int timeoutMs = 15000);
    const QList<QJsonObject>& records() const { return m_records; }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // The full JID of a device's desktop agent, from the fixture.
    QString fullJid(const QString& token) const;
    QString loxiToken(const QString& token) const;

private:
    void readRecords();

    QProcess m_process;
    QJsonObject m_fixture;
    QString m_domain;
    QByteArray m_buffer;
    QList<QJsonObject> m_records;
};

} // namespace testsupport
