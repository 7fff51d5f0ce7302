/*
 * Writes Qt messages to a log file of its own per run. install builds one static LogWriter,
 * publishes it through an atomic pointer and points Qt's message handler at it, so write runs on
 * whichever thread logged. The constructor reads the Debug settings and, when logging is on, adds
 * the run timestamp to the file name and publishes the path. Each tick of the single-shot timer
 * rereads the settings, opens the file if logging was just switched on, and restarts the timer.
 * Every line opens, appends to and closes the file, so no handle stays open between lines.
 */
#include "common/log/logwriter.h"

#include "common/constants/productconstants.h"
#include "common/constants/settingsconstants.h"
#include "common/settings/privatefolder.h"
#include "common/settings/settingsstore.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Default period between rereads of the Debug settings; rereadInterval may replace it from the
// environment.
constexpr auto kRereadInterval = 10000ms;
// Used when Debug/Level is missing, not a number or too high; as a QtMsgType value 1 is
// QtWarningMsg, so by default only debug lines are dropped.
constexpr quint8 kDefaultLevel = 1;
// Highest accepted Debug/Level: with 4 (QtInfoMsg) the filter in write drops every type below 4,
// and only info lines pass.
constexpr unsigned kHighestLevel = QtInfoMsg;

// Null before install and after the installed writer is destroyed; the message handler drops lines
// while it is null.
std::atomic<LogWriter*> g_processWriter{nullptr};

// One write per line: the kernel keeps an O_APPEND write whole against the
// writes of other threads and processes.
void appendLine(const QByteArray& path, const QByteArray& line)
{
    // Opening per line means nothing needs reopening when logging is switched on later; a failed
    // open drops the line silently.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const char* data = line.constData();
    qsizetype left = line.size();
    // Loops over partial writes; EINTR retries, while any other error or a zero-byte write gives
    // up the rest of the line.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        data += written;
        left -= written;
    }
    ::close(fd);
}

QLatin1String typeCode(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QLatin1String(" D ");
    case QtWarningMsg:
        return QLatin1String(" W ");
    case QtCriticalMsg:
        return QLatin1String(" C ");
    case QtFatalMsg:
        return QLatin1String(" F ");
    case QtInfoMsg:
        return QLatin1String(" I ");
    }
    return QLatin1String(" ? ");
}

// The part behind the last "/" or "\", so that paths of either kind read the same.
QLatin1String shortFileName(const char* file)
{
    if (!file)
        return QLatin1String("");
    const char* name = file;
    for (const char* p = file; *p; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return QLatin1String(name);
}

} // namespace

LogWriter::LogWriter(const QString& fileName)
    : m_timer(std::make_unique<QTimer>()), m_baseFileName(fileName), m_fileName(fileName),
      m_directoryName(CONTROLLER_NAME)
{
    m_timerConnection =
        QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { onTimer(); });
    loadDebugSettings();
    openLogFile();
}

LogWriter::~LogWriter()
{
    LogWriter* self = this;
    // Clears the pointer only if it still names this writer, so destroying a writer that was never
    // installed leaves the installed handler in place.
    if (g_processWriter.compare_exchange_strong(self, nullptr))
        qInstallMessageHandler(nullptr);
    QObject::disconnect(m_timerConnection);
    m_timer->stop();
}

LogWriter& LogWriter::install(const QString& fileName)
{
    static LogWriter writer(fileName);
    // Release store pairs with the acquire in instance(), so a thread that sees the pointer also
    // sees the fully built writer.
    g_processWriter.store(&writer, std::memory_order_release);
    qInstallMessageHandler(messageHandler);
    return writer;
}

LogWriter* LogWriter::instance()
{
    return g_processWriter.load(std::memory_order_acquire);
}

std::chrono::milliseconds LogWriter::rereadInterval()
{
    // Tests shorten the period; unset, the writer keeps its ten seconds.
    static const std::chrono::milliseconds interval = [] {
        bool ok = false;
        // A missing, non-numeric or non-positive value keeps the default; the result is computed
        // once per process.
        const int value = qEnvironmentVariableIntValue("KESTRANE_LOG_REREAD_MS", &ok);
        return ok && value > 0 ? std::chrono::milliseconds(value) : kRereadInterval;
    }();
    return interval;
}

void LogWriter::startTimer()
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(rereadInterval());
    m_timer->start();
}

void LogWriter::loadDebugSettings()
{
    const auto settings = common::settings::createUserSettings();
    settings->beginGroup(DEBUG_SETTINGS_GROUP);
    // Enabled changes only when the key exists; without it the previous value stays, which is
    // false at start.
    if (!settings->value(KEY_ENABLED).isNull())
        m_enabled.store(common::settings::readBool(*settings, KEY_ENABLED, false));
    bool ok = false;
    const int level = settings->value(KEY_LEVEL).toInt(&ok);
    // Levels 0 to 4 are taken as they are; -1 becomes a huge unsigned value and, like 7, falls
    // back to kDefaultLevel.
    m_level.store(ok && unsigned(level) <= kHighestLevel ? quint8(level) : kDefaultLevel);
}

void LogWriter::openLogFile()
{
    // Runs at most once: isReady never goes back to false, so switching logging off and on again
    // keeps the same file.
    if (!isEnabled() || isReady())
        return;
    common::settings::makePrivateFolder(logDirectory());
    {
        const QMutexLocker locker(&m_fileNameLock);
        // The name is changed in place under the lock that logFilePath takes; the lock is released
        // first because logFilePath takes it again.
        addRunSuffix(m_fileName);
    }
    m_filePath = QFile::encodeName(logFilePath());
    // write() reads m_filePath only after an acquire load sees this true, so the path is complete
    // before any thread uses it.
    m_ready.store(true, std::memory_order_release);
}

void LogWriter::onTimer()
{
    const bool wasEnabled = isEnabled();
    loadDebugSettings();
    // Only an off-to-on change opens the file; switching off just makes write return early.
    if (!wasEnabled && isEnabled())
        openLogFile();
    m_timer->start();
}

void LogWriter::write(QtMsgType type, const QMessageLogContext& context, const QString& message) const
{
    if (!isEnabled())
        return;
    if (unsigned(type) < level())
        return;
    const QByteArray line = formatLogLine(type, context, message).toUtf8();
    // Between logging being switched on and openLogFile finishing, lines are formatted but not
    // written.
    if (isReady())
        appendLine(m_filePath, line);
    // A fatal message that was filtered out returns here instead, and Qt's own fatal handling ends
    // the process.
    if (type == QtFatalMsg)
        std::abort();
}

QString LogWriter::logDirectory() const
{
    return dataLocation() + QLatin1Char('/') + m_directoryName;
}

QString LogWriter::logFilePath() const
{
    const QMutexLocker locker(&m_fileNameLock);
    return logDirectory() + QLatin1Char('/') + m_fileName;
}

QString LogWriter::dataLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

void LogWriter::addRunSuffix(QString& fileName)
{
    // The timestamp goes before the first dot, or at the front when there is none: "app.log"
    // becomes "app-<stamp>.log".
    const int dot = fileName.indexOf(QLatin1Char('.'));
    fileName.insert(dot < 0 ? 0 : dot, QLatin1Char('-') + runTimestamp());
}

QString LogWriter::runTimestamp()
{
    // Computed once, so every suffix in a run shares the same value; it is an ISO date-time with
    // the dashes and colons removed.
    static const QString stamp =
        QDateTime::currentDateTime().toString(Qt::ISODate).remove(QLatin1Char('-')).remove(QLatin1Char(':'));
    return stamp;
}

QString formatLogLine(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QString line;
    line.reserve(message.size() + 255);
    line += QLatin1Char('[');
    // QDateTime::toString formats with the user's locale, which may write other digits.
    line += QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("yyyy.MM.dd/HH:mm:ss.zzz"));
    line += typeCode(type);
    line += QString::asprintf("[%6lu]", static_cast<unsigned long>(::gettid()));
    const QString threadName = QThread::currentThread()->objectName();
    if (!threadName.isEmpty())
        line += QLatin1String(":(") + threadName + QLatin1Char(')');
    // Only the qml and js category names are shown, between colons.
    if (context.category &&
        (std::strcmp(context.category, "qml") == 0 || std::strcmp(context.category, "js") == 0))
        line += QLatin1Char(':') + QLatin1String(context.category) + QLatin1Char(':');
    // A line of 0 means Qt recorded no source location, so the file and line are left out.
    if (context.line != 0)
        line += shortFileName(context.file) + QLatin1Char(':') + QString::number(context.line);
    line += QLatin1String("] ");
    // A fatal message gets a header line with the function and the full source path before the
    // message, which is why it takes two lines.
    if (type == QtFatalMsg) {
        line += QLatin1String("Fatal error >>> ");
        if (context.function && *context.function)
            line += QLatin1String(context.function) + QLatin1Char(' ');
        if (context.line != 0)
            line += QLatin1String("@ ") + QLatin1String(context.file ? context.file : "") + QLatin1Char(':') +
                    QString::number(context.line);
        line += QLatin1Char('\n');
    }
    line += message;
    line += QLatin1Char('\n');
    return line;
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (const LogWriter* writer = LogWriter::instance())
        writer->write(type, context, message);
}
