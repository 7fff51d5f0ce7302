/*
 * Drives an external device simulator for tests. A fixture JSON, which generateFixture can produce
 * through a node script, lists devices with their portal and XMPP data. The constructor registers
 * the XMPP account of each chosen device on the test server, then starts the simulator with one
 * --device per token. The simulator writes one JSON record per line on standard output, and
 * readRecords collects these into m_records as they arrive. waitFor and waitOnline scan those
 * records, while script feeds lines to the simulator's standard input.
 */
#include "tests/support/devicesim.h"

#include "common/process/childprocessenvironment.h"
#include "tests/support/xmppserver.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

namespace testsupport {

namespace {

// Linear search by the portal mdm_token; an unknown token ends the process through qFatal, so
// callers never get an empty object.
QJsonObject deviceOf(const QJsonObject& fixture, const QString& token)
{
    for (const QJsonValue& item : fixture.value(QStringLiteral("devices")).toArray()) {
        const QJsonObject device = item.toObject();
        if (device.value(QStringLiteral("portal")).toObject().value(QStringLiteral("mdm_token")).toString() == token)
            return device;
    }
    qFatal("device %s is not in the fixture", qPrintable(token));
}

} // namespace

void DeviceSim::generateFixture(const QString& path, int devices, int companies)
{
    QProcess node;
    node.setProcessEnvironment(common::process::childProcessEnvironment());
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start(QStringLiteral(KESTRANE_NODE_EXECUTABLE),
               {QStringLiteral(KESTRANE_PORTAL_DIR "/gen-fixture.js"), QStringLiteral("--devices"),
                QString::number(devices), QStringLiteral("--companies"), QString::number(companies),
                QStringLiteral("--morva-domain"), XmppServer::domain(), QStringLiteral("--out"), path});
    // A timeout after 30 seconds, a crash or a non-zero exit is fatal, and the merged output goes
    // into the message.
    if (!node.waitForFinished(30000) || node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0)
        qFatal("gen-fixture failed: %s", node.readAll().constData());
}

QJsonArray DeviceSim::portalDevices(const QString& fixtureFile)
{
    QFile file(fixtureFile);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(fixtureFile));
    QJsonArray devices;
    // Keeps only each device's portal object, in fixture order; a file that does not parse yields
    // an empty array.
    for (const QJsonValue& item : QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("devices")).toArray())
        devices.append(item.toObject().value(QStringLiteral("portal")));
    return devices;
}

DeviceSim::DeviceSim(XmppServer& server, const QString& fixtureFile, const Options& options)
    : m_domain(XmppServer::domain())
{
    QFile file(fixtureFile);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(fixtureFile));
    m_fixture = QJsonDocument::fromJson(file.readAll()).object();

    // The "-" script is paired with script(), which writes lines to the process's standard input;
    // any --script files are appended later.
    QStringList arguments{QStringLiteral("--fixture"), fixtureFile,
                          QStringLiteral("--port"), QString::number(server.port()),
                          QStringLiteral("--domain"), m_domain,
                          QStringLiteral("--ca"), server.caFile(),
                          QStringLiteral("--script"), QStringLiteral("-")};
    // An empty device list means every device in the fixture.
    QStringList tokens = options.devices;
    if (tokens.isEmpty()) {
        for (const QJsonValue& item : m_fixture.value(QStringLiteral("devices")).toArray())
            tokens << item.toObject().value(QStringLiteral("portal")).toObject().value(QStringLiteral("mdm_token")).toString();
    }
    for (const QString& token : qAsConst(tokens)) {
        const QJsonObject xmpp = deviceOf(m_fixture, token).value(QStringLiteral("xmpp")).toObject();
        // Accounts are registered before the simulator starts, so its logins find them.
        server.registerAccount(xmpp.value(QStringLiteral("login")).toString(),
                               xmpp.value(QStringLiteral("password")).toString());
        arguments << QStringLiteral("--device") << token;
    }
    for (const QString& script : options.scriptFiles)
        arguments << QStringLiteral("--script") << script;
    if (options.withRemoting)
        arguments << QStringLiteral("--with-remoting");

    m_process.setProcessEnvironment(common::process::childProcessEnvironment());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Records are read whenever output arrives, not only during waitFor, so none are lost between
    // waits.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readRecords(); });
    m_process.start(QStringLiteral(KESTRANE_DEVICE_SIM), arguments);
    if (!m_process.waitForStarted())
        qFatal("device-sim did not start: %s", qPrintable(m_process.errorString()));
}

DeviceSim::~DeviceSim()
{
    // Asks the simulator to stop, kills it after 10 seconds, then waits up to 5 more seconds for
    // it to end.
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

bool DeviceSim::waitOnline()
{
    QElapsedTimer waited;
    waited.start();
    // Searches from the first record for all-online for up to 30 seconds; an empty object means it
    // was never seen.
    if (!waitFor([](const QJsonObject& r) { return r.value(QStringLiteral("event")) == QLatin1String("all-online"); },
                 0, 30000)
             .isEmpty())
        return true;
    // What each device got to: online, offline, its XMPP errors.
    QStringList records;
    // On failure every record so far is logged in compact form, to show how far each device got.
    for (const QJsonObject& record : qAsConst(m_records))
        records << QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
    qWarning().noquote() << "Not every simulated device came online in" << waited.elapsed() << "ms; device-sim"
                         << (m_process.state() == QProcess::Running ? "runs" : "has ended") << "and recorded:"
                         << (records.isEmpty() ? QStringLiteral("nothing") : records.join(QLatin1Char(' ')));
    return false;
}

void DeviceSim::script(const QByteArray& line)
{
    m_process.write(line + '\n');
}

void DeviceSim::offerOnlyTheNewerViewer()
{
    script(R"({"device": "*", "on": "check_point", "body": {"loxi_protocol_ver": "1.0", "features": {"qel": "1.0"}}})");
}

// Callers pass the number of records they have already handled as from, so older matches are
// skipped. Returns the first match, or an empty object on timeout or once the simulator stops
// running.
QJsonObject DeviceSim::waitFor(const Match& match, int from, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    int checked = from;
    for (;;) {
        for (; checked < m_records.size(); ++checked) {
            if (match(m_records.at(checked)))
                return m_records.at(checked);
        }
        // Checked only after a full scan, so records that arrived before the process ended are
        // still matched.
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return {};
        // The spy's wait runs the event loop, which lets readRecords append new records; the wait
        // is never shorter than 1 ms.
        QSignalSpy more(&m_process, &QProcess::readyReadStandardOutput);
        more.wait(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
}

void DeviceSim::readRecords()
{
    // Bytes stay buffered until a newline arrives, so a record split across two reads is parsed
    // once it is whole.
    m_buffer += m_process.readAllStandardOutput();
    for (int end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
        const QJsonDocument line = QJsonDocument::fromJson(m_buffer.left(end));
        m_buffer.remove(0, end + 1);
        // Lines that are not JSON objects are dropped.
        if (line.isObject())
            m_records.append(line.object());
    }
}

QString DeviceSim::fullJid(const QString& token) const
{
    const QJsonObject device = deviceOf(m_fixture, token);
    // os_type 4 gets the osx-client resource and any other value gets windows; the fixture's XMPP
    // login and the test domain form the bare part.
    const int osType = device.value(QStringLiteral("portal")).toObject().value(QStringLiteral("os_type")).toInt();
    return device.value(QStringLiteral("xmpp")).toObject().value(QStringLiteral("login")).toString() +
           QLatin1Char('@') + m_domain + QLatin1Char('/') +
           (osType == 4 ? QStringLiteral("osx-client") : QStringLiteral("windows"));
}

QString DeviceSim::loxiToken(const QString& token) const
{
    // A device without loxiToken yields an empty string.
    return deviceOf(m_fixture, token).value(QStringLiteral("loxiToken")).toString();
}

} // namespace testsupport
