/*
 * Runs the device simulator as a child process. start writes the given config as a device file,
 * launches the program on port 0 and learns the real port from its first output line. control then
 * exchanges one line over stdin and stdout. events and waitForEvent reread the JSON-lines record
 * the simulator writes. stop, which the destructor also calls, closes stdin and terminates the
 * process, killing it after 10 s.
 */
#include "tests/support/vantrixsim.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

using namespace std::chrono_literals;

namespace testsupport {

VantrixSim::VantrixSim()
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
}

VantrixSim::~VantrixSim()
{
    stop();
}

QString VantrixSim::program()
{
    return QStringLiteral(KESTRANE_VANTRIX_SIM);
}

QJsonObject VantrixSim::oneDevice(const QString& jid, const QString& token, const QSize& screen)
{
    // Example: a 1920x1080 screen gives one entry {width:1920,height:1080} in the single device's
    // screens array.
    const QJsonObject size{{QStringLiteral("width"), screen.width()},
                           {QStringLiteral("height"), screen.height()}};
    return {
        {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("remoting_jid"), jid},
                                                           {QStringLiteral("loxi_token"), token},
                                                           {QStringLiteral("screens"), QJsonArray{size}}}}}};
}

QString VantrixSim::recordPath() const
{
    return m_dir.filePath(QStringLiteral("record.jsonl"));
}

QString VantrixSim::endpoint() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

bool VantrixSim::start(const QJsonObject& config, const QStringList& arguments)
{
    const QString configPath = m_dir.filePath(QStringLiteral("devices.json"));
    QFile file(configPath);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = file.errorString();
        return false;
    }
    file.write(QJsonDocument(config).toJson());
    file.close();
    // Its log lines go to the test's own error output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 lets the simulator choose its own port. Any caller arguments follow the fixed ones.
    m_process.start(program(), QStringList{QStringLiteral("--config"), configPath, QStringLiteral("--record"),
                                           recordPath(), QStringLiteral("--port"), QStringLiteral("0")} +
                                   arguments);
    if (!m_process.waitForStarted()) {
        m_error = m_process.errorString();
        return false;
    }
    const QString line = readLine(30s);
    // Example: "listening 41234" yields port 41234. An empty line after 30 s, or any other first
    // line, fails with that line quoted in error().
    if (!line.startsWith(QLatin1String("listening "))) {
        m_error = QStringLiteral("no listening line, got \"%1\"").arg(line);
        return false;
    }
    // section takes everything from the second space-separated field to the end of the line. If
    // that is not a number from 1 to 65535, it parses to 0 and start returns false with error()
    // unchanged.
    m_port = line.section(QLatin1Char(' '), 1).toUShort();
    return m_port != 0;
}

void VantrixSim::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished();
}

QString VantrixSim::readLine(std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!m_process.canReadLine()) {
        // A line already buffered is returned without waiting. Otherwise each wait uses only the
        // time left, and an expired deadline or a failed wait returns an empty string.
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
            return {};
    }
    return QString::fromUtf8(m_process.readLine()).trimmed();
}

QString VantrixSim::control(const QString& line)
{
    m_process.write(line.toUtf8() + '\n');
    m_process.waitForBytesWritten();
    return readLine(10s);
}

QList<QJsonObject> VantrixSim::events(const QString& event) const
{
    QFile file(recordPath());
    QList<QJsonObject> out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // Blank lines, including the empty piece after the final newline, and lines that are not
        // JSON objects parse to empty objects and are skipped.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (!object.isEmpty() && (event.isEmpty() || object.value(QLatin1String("event")).toString() == event))
            out.append(object);
    }
    return out;
}

QJsonObject VantrixSim::waitForEvent(const QString& event, const std::function<bool(const QJsonObject&)>& accept,
                                     std::chrono::milliseconds timeout) const
{
    QDeadlineTimer deadline(timeout);
    do {
        const QList<QJsonObject> found = events(event);
        for (const QJsonObject& object : found) {
            // An empty accept takes the first event with the name. Because the whole record is
            // reread each round, the earliest match is always the one returned.
            if (!accept || accept(object))
                return object;
        }
        // Processing events between polls keeps the test's own sockets and timers running while it
        // waits.
        QCoreApplication::processEvents();
        QThread::msleep(10);
    } while (!deadline.hasExpired());
    return {};
}

} // namespace testsupport
