#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <memory>

class QTimer;

// Writes every message that passes the level filter as one line to a file of
// its own per run, in the data folder CONTROLLER_NAME. Logging is off unless
// Debug/Enabled says otherwise; Debug/Enabled and Debug/Level are read again on
// every timer tick, so logging can be switched without a restart.
//
// The handler runs on any thread and takes no lock: the switches are atomics,
// and the path it writes to is set once before `ready` is published. The file
// name gets its run suffix on a timer tick while other threads may ask for
// logFilePath(), so that name is read and written under a lock.
class LogWriter final
{
public:
    explicit LogWriter(const QString& fileName);
    ~LogWriter();
    Q_DISABLE_COPY_MOVE(LogWriter)

    // Builds the process-wide writer on the first call (the file name of later
    // calls is ignored) and installs messageHandler. Call it at the start of main.
    static LogWriter& install(const QString& fileName);
    static LogWriter* instance();

    // Starts the re-read timer; single-shot, restarted by every tick.
    void startTimer();
    QTimer* timer() const { return m_timer.get(); }
    static std::chrono::milliseconds rereadInterval();

    void loadDebugSettings();
    void openLogFile();
    void onTimer();
    void write(QtMsgType type, const QMessageLogContext& context, const QString& message) const;

    bool isEnabled() const { return m_enabled.load(std::memory_order_relaxed); }
    quint8 level() const { return m_level.load(std::memory_order_relaxed); }
    bool isReady() const { return m_ready.load(std::memory_order_acquire); }

    QString logDirectory() const;
    QString logFilePath() const;
    static QString dataLocation();
    static void addRunSuffix(QString& fileName);
    static QString runTimestamp();

private:
    std::unique_ptr<QTimer> m_timer;
    QMetaObject::Connection m_timerConnection;
    const QString m_baseFileName;
    mutable QMutex m_fileNameLock;
    QString m_fileName; // guarded by m_fileNameLock
    const QString m_directoryName;
    std::atomic<quint8> m_level{0};
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_ready{false};
    QByteArray m_filePath;
};

// One log line, ending in a line feed; a fatal message takes two lines.
QString formatLogLine(QtMsgType type, const QMessageLogContext& context, const QString& message);

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
