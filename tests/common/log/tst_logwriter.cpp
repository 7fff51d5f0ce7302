/*
 * Checks the log writer by running the logscenario child process with a probe home whose user
 * store holds Debug/Enabled and Debug/Level. The test then reads back the one log file the child
 * leaves and parses each line against a strict pattern. LogRun holds the probe home and the
 * QProcess. Build it with the store, call start, exchange commands if needed, and call finish
 * before lines(), which reads the file as it stands. The cases cover the level filter and the line
 * fields, concurrent threads writing whole lines, switching logging at run time, the run suffix,
 * and a race on logFilePath.
 */
#include "common/log/logwriter.h"
#include "common/settings/settingsstore.h"
#include "tests/common/settings/probe.h"
#include "tests/support/testmain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <atomic>

#include <set>

namespace {

// Every line the writer produces, split into its parts.
const QRegularExpression
    kLinePattern(QStringLiteral(R"(^\[(\d{4}\.\d{2}\.\d{2}/\d{2}:\d{2}:\d{2}\.\d{3}) ([DWCFI?]) \[( *\d+)\])"
                                R"((?::\(([^)]+)\))?(?::(qml|js):)?(?:([^\]/\\:]+):(\d+))?\] (.*)$)"));

// Time, type and text always come from the pattern. Thread, category and file are empty, and line
// is 0, when their optional groups do not match, because unmatched captures give empty strings and
// an empty string converts to 0.
struct LogLine
{
    QDateTime time;
    QChar type;
    QString thread;
    QString category;
    QString file;
    int line = 0;
    QString text;
    QString fatalText; // the message line that follows a fatal header
};

// Parses a whole log file; fails the test on any line that is not of the exact format.
QVector<LogLine> parseLog(const QByteArray& content)
{
    QVector<LogLine> lines;
    // QVERIFY2 fails by returning from the enclosing function with no value, so the checks sit in
    // a void lambda inside this vector-returning function. On a failure the test is marked failed
    // and the lines parsed so far are returned.
    [&] {
        // An empty file passes. Otherwise the final byte must be a line feed, so split leaves an
        // empty last element, and the loop bound i + 1 < size skips it.
        QVERIFY2(content.isEmpty() || content.endsWith('\n'), "log does not end in a line feed");
        QVERIFY2(!content.contains('\r'), "log holds a carriage return");
        const QStringList raw = QString::fromUtf8(content).split(QLatin1Char('\n'));
        // For "a\nb\n" the split gives ["a", "b", ""], so i takes the values 0 and 1.
        for (int i = 0; i + 1 < raw.size(); ++i) {
            const auto match = kLinePattern.match(raw.at(i));
            QVERIFY2(match.hasMatch(), qPrintable(QStringLiteral("bad line: ") + raw.at(i).left(200)));
            const QString id = match.captured(3);
            // The thread id is right-aligned in six characters. Only an id longer than six may
            // overflow, and then it must hold no padding: "    42" passes, "1234567" passes, and "
            // 1234567" fails.
            QVERIFY2(id.size() >= 6 && (id.size() == 6 || !id.contains(QLatin1Char(' '))), qPrintable(id));
            LogLine line;
            line.time = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy.MM.dd/HH:mm:ss.zzz"));
            // The parsed fields are declared UTC rather than converted from local time, so inRun
            // can compare them with the UTC bounds recorded in start and finish.
            line.time.setTimeSpec(Qt::UTC);
            line.type = match.captured(2).at(0);
            line.thread = match.captured(4);
            line.category = match.captured(5);
            line.file = match.captured(6);
            line.line = match.captured(7).toInt();
            line.text = match.captured(8);
            // A fatal header is followed by a raw message line that does not match the pattern, so
            // the loop consumes it here as fatalText. The check i + 2 < size requires that message
            // line itself to end in a line feed.
            if (line.type == QLatin1Char('F')) {
                QVERIFY2(i + 2 < raw.size(), "fatal header without its message");
                line.fatalText = raw.at(++i);
            }
            lines.append(line);
        }
    }();
    return lines;
}

// The lines of the "lines" scenario with their type codes.
const QVector<QPair<QString, QChar>> kScenarioLines = {
    {"debug line", 'D'},          {"warning line", 'W'},      {"critical line", 'C'},
    {"info line", 'I'},           {"js line", 'W'},           {"qml line", 'W'},
    {"other category line", 'W'}, {"windows path line", 'W'}, {"no line number line", 'W'},
    {"named thread line", 'W'},   {"fatal line", 'F'},
};

// One child run. The constructor writes the store into the probe home before start, so the child
// finds it when it installs the log writer.
class LogRun
{
public:
    explicit LogRun(const QVariantMap& store) { m_home.writeUserStore(store); }

    ProbeHome& home() { return m_home; }
    // The folder the writer logs into. If it does not exist, logging was never switched on during
    // the run.
    QString logFolder() const { return m_home.dataPath() + QStringLiteral("/Kestrane"); }

    void start(const QString& scenario)
    {
        // The bounds are widened by one millisecond on each side because the log timestamps have
        // millisecond resolution. A line stamped in the same millisecond as start or finish still
        // counts as inside the run.
        m_started = QDateTime::currentDateTimeUtc().addMSecs(-1);
        // The child gets the probe home's environment, so its settings store and data path are the
        // ones this run prepared.
        m_process.setProcessEnvironment(m_home.environment());
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/logscenario"), {scenario});
        QVERIFY(m_process.waitForStarted());
    }

    void finish(QProcess::ExitStatus status)
    {
        // Closing stdin ends the driven scenario's getline loop, so that child also quits when no
        // "quit" was sent. The other scenarios never read stdin.
        m_process.closeWriteChannel();
        QVERIFY(m_process.waitForFinished(120000));
        m_finished = QDateTime::currentDateTimeUtc().addMSecs(1);
        // The "lines" scenario ends in qFatal, so its callers expect CrashExit. A normal exit must
        // also have exit code 0, which rules out the child's code 2 for an unknown scenario.
        QCOMPARE(m_process.exitStatus(), status);
        if (status == QProcess::NormalExit)
            QCOMPARE(m_process.exitCode(), 0);
    }

    void send(const QByteArray& text) { m_process.write(text + '\n'); }

    void command(const QByteArray& text, const QByteArray& expectedAnswer)
    {
        send(text);
        // Exactly one answer line is read per command, each wait allowing 60 s. Answers must
        // therefore come back in the order the commands were sent.
        while (!m_process.canReadLine())
            QVERIFY2(m_process.waitForReadyRead(60000), "no answer from logscenario");
        QCOMPARE(m_process.readLine().trimmed(), expectedAnswer);
    }

    // The one log file of the run; empty when logging left no folder.
    QString logFile() const
    {
        const QStringList files = QDir(logFolder()).entryList(QDir::Files);
        // Zero files or several files both give an empty path. Opening an empty path fails, so
        // lines() then returns nothing.
        return files.size() == 1 ? logFolder() + QLatin1Char('/') + files.first() : QString();
    }

    QVector<LogLine> lines() const
    {
        QFile file(logFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return parseLog(file.readAll());
    }

    bool inRun(const QDateTime& time) const { return time >= m_started && time <= m_finished; }

private:
    ProbeHome m_home;
    QProcess m_process;
    QDateTime m_started;
    QDateTime m_finished;
};

} // namespace

class TestLogWriter : public QObject
{
    Q_OBJECT

private slots:
    void levelFilter_data();
    void levelFilter();
    void lineFormat_data();
    void lineFormat();
    void threadsWriteWholeLines();
    void switchedWhileRunning();
    void runSuffix_data();
    void runSuffix();
    void pathAskedWhileLoggingIsSwitchedOn();
};

void TestLogWriter::levelFilter_data()
{
    QTest::addColumn<QVariantMap>("store");
    // Info ("I") reaches the file at every level. Level 0 adds Debug, and levels 2, 3 and 4 drop
    // progressively more. A level of 9, -1 or text falls back to the same set as no Level at all.
    QTest::addColumn<QString>("written"); // type codes that reach the file; empty: no folder at all

    QTest::addRow("no Debug group") << QVariantMap{} << "";
    QTest::addRow("Level without Enabled") << QVariantMap{{"Debug/Level", 0}} << "";
    QTest::addRow("disabled") << QVariantMap{{"Debug/Enabled", false}, {"Debug/Level", 0}} << "";
    QTest::addRow("enabled, no Level") << QVariantMap{{"Debug/Enabled", true}} << "WCFI";
    QTest::addRow("Enabled stored as number") << QVariantMap{{"Debug/Enabled", 1}} << "WCFI";
    QTest::addRow("Level 0") << QVariantMap{{"Debug/Enabled", true}, {"Debug/Level", 0}} << "DWCFI";
    QTest::addRow("Level 2") << QVariantMap{{"Debug/Enabled", true}, {"Debug/Level", 2}} << "CFI";
    QTest::addRow("Level 3") << QVariantMap{{"Debug/Enabled", true}, {"Debug/Level", 3}} << "FI";
    QTest::addRow("Level 4") << QVariantMap{{"Debug/Enabled", true}, {"Debug/Level", 4}} << "I";
    QTest::addRow("Level 9") << QVariantMap{{"Debug/Enabled", true}, {"Debug/Level", 9}} << "WCFI";
    QTest::addRow("Level -1") << QVariantMap{{"Debug/Enabled", true}, {"Debug/Level", -1}} << "WCFI";
    QTest::addRow("Level text") << QVariantMap{{"Debug/Enabled", true}, {"Debug/Level", "verbose"}} << "WCFI";
}

void TestLogWriter::levelFilter()
{
    QFETCH(QVariantMap, store);
    QFETCH(QString, written);

    LogRun run(store);
    run.start(QStringLiteral("lines"));
    // qFatal aborts the child whether or not its line is written, so every row ends in a crash
    // exit.
    run.finish(QProcess::CrashExit); // the fatal message aborts, logged or not
    if (written.isEmpty()) {
        QVERIFY2(!QFileInfo::exists(run.logFolder()), "logging off must not create the log folder");
        return;
    }
    QStringList expected;
    // Expected texts follow kScenarioLines, which is the order logLines emits them. The comparison
    // therefore also checks the order of the lines.
    for (const auto& [text, type] : kScenarioLines) {
        if (written.contains(type))
            expected << text;
    }
    QStringList actual;
    const auto lines = run.lines();
    for (const LogLine& line : lines)
        actual << (line.type == QLatin1Char('F') ? line.fatalText : line.text);
    QCOMPARE(actual, expected);
}

// The line's digits are ASCII whatever the user's locale would write.
void TestLogWriter::lineFormat_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addRow("C") << "C";
    QTest::addRow("locale with Arabic-Indic digits") << "ar_EG.UTF-8";
}

void TestLogWriter::lineFormat()
{
    QFETCH(QString, locale);
    LogRun run({{"Debug/Enabled", true}, {"Debug/Level", 0}});
    run.home().setVariable(QStringLiteral("LC_ALL"), locale);
    run.start(QStringLiteral("lines"));
    run.finish(QProcess::CrashExit);
    // The run suffix puts "-", eight digits, "T" and six digits between the base name and ".log".
    QVERIFY(QFileInfo(run.logFile())
                .fileName()
                .contains(QRegularExpression(QStringLiteral("^Kestrane-\\d{8}T\\d{6}\\.log$"))));

    QHash<QString, LogLine> byText;
    const auto lines = run.lines();
    for (const LogLine& line : lines) {
        QVERIFY2(run.inRun(line.time), qPrintable(line.time.toString(Qt::ISODateWithMs)));
        // Entries are keyed by message text. A size equal to kScenarioLines.size() means every
        // scenario message appeared as a distinct text.
        byText.insert(line.type == QLatin1Char('F') ? line.fatalText : line.text, line);
    }
    QCOMPARE(byText.size(), kScenarioLines.size());

    // A plain qWarning shows the base name of the source file and a positive line. The unnamed
    // main thread adds no thread group, and the default category adds no category group.
    const LogLine plain = byText.value("warning line");
    QCOMPARE(plain.file, QStringLiteral("logscenario.cpp"));
    QVERIFY(plain.line > 0);
    QVERIFY(plain.thread.isEmpty());
    QVERIFY(plain.category.isEmpty());

    QCOMPARE(byText.value("named thread line").thread, QStringLiteral("NetworkLogSender_Thread"));
    QCOMPARE(byText.value("js line").category, QStringLiteral("js"));
    QCOMPARE(byText.value("qml line").category, QStringLiteral("qml"));
    // Only the "js" and "qml" categories are shown. Any other category, here "jsx", is dropped
    // from the line.
    QVERIFY(byText.value("other category line").category.isEmpty());

    const LogLine windows = byText.value("windows path line");
    QCOMPARE(windows.file, QStringLiteral("logwriter"));
    QCOMPARE(windows.line, 42);
    const LogLine noLine = byText.value("no line number line");
    // A line number of 0 leaves out the file and the line together.
    QVERIFY(noLine.file.isEmpty());
    QCOMPARE(noLine.line, 0);

    const LogLine fatal = byText.value("fatal line");
    QCOMPARE(fatal.type, QLatin1Char('F'));
    QCOMPARE(fatal.file, QStringLiteral("logscenario.cpp"));
    // The header must contain the function text ending in logLines(), then " @ " and an absolute
    // path. That path ends in the scenario's source path followed by the same line number as the
    // parsed line field.
    const QString header = QStringLiteral("Fatal error >>> ") + QStringLiteral(".*logLines\\(\\) @ /.*") +
                           QRegularExpression::escape(QStringLiteral("tests/common/log/logscenario.cpp:")) +
                           QString::number(fatal.line) + QLatin1Char('$');
    QVERIFY2(fatal.text.contains(QRegularExpression(QLatin1Char('^') + header)), qPrintable(fatal.text));
}

void TestLogWriter::threadsWriteWholeLines()
{
    LogRun run({{"Debug/Enabled", true}, {"Debug/Level", 0}});
    run.start(QStringLiteral("threads"));
    run.finish(QProcess::NormalExit);

    // Each message must be exactly "T<thread> N<n> L<length> <payload>". A line torn by another
    // thread's output would not match.
    const QRegularExpression message(QStringLiteral("^T(\\d) N(\\d+) L(\\d+) ([a-h]*)$"));
    std::set<std::pair<int, int>> seen;
    const auto lines = run.lines();
    for (const LogLine& line : lines) {
        const auto match = message.match(line.text);
        QVERIFY2(match.hasMatch(), qPrintable(line.text.left(100)));
        const int thread = match.captured(1).toInt();
        const QString payload = match.captured(4);
        QCOMPARE(payload.size(), match.captured(3).toInt());
        // The payload must have the announced length and consist only of its own thread's letter,
        // 'a' plus the thread number. The 20000-character lines test this beyond pipe and stdio
        // buffer sizes.
        QCOMPARE(payload, QString(payload.size(), QLatin1Char(char('a' + thread))));
        // insert returns false in its second member for a repeated (thread, n) pair, so a line
        // written twice fails here.
        QVERIFY(seen.insert({thread, match.captured(2).toInt()}).second);
    }
    // 8 threads times 200 lines is 1600 distinct pairs, so no line was lost.
    QCOMPARE(int(seen.size()), 8 * 200);
}

// Debug/Enabled takes effect at the next re-read: off stops writing, on again
// continues the same file.
void TestLogWriter::switchedWhileRunning()
{
    LogRun run({{"Debug/Enabled", false}, {"Debug/Level", 0}});
    // Re-reading every 20 ms keeps each "tick" round trip short.
    run.home().setVariable(QStringLiteral("KESTRANE_LOG_REREAD_MS"), QStringLiteral("20"));
    run.start(QStringLiteral("driven"));
    run.command("log before enabling", "ok");
    // A line logged while disabled must not even create the folder.
    QVERIFY(!QFileInfo::exists(run.logFolder()));

    run.home().writeUserStore({{"Debug/Enabled", true}});
    // "tick" answers only after the next re-read, so the store written just before it is in effect
    // when the next line is logged.
    run.command("tick", "ticked");
    run.command("log first enabled", "ok");
    const QString file = run.logFile();
    QVERIFY(!file.isEmpty());

    run.home().writeUserStore({{"Debug/Enabled", false}});
    run.command("tick", "ticked");
    run.command("log while disabled", "ok");

    run.home().writeUserStore({{"Debug/Enabled", true}});
    run.command("tick", "ticked");
    run.command("log enabled again", "ok");
    run.send("quit");
    run.finish(QProcess::NormalExit);

    // Switching off and back on must keep writing to the file first opened, not start another one.
    QCOMPARE(run.logFile(), file);
    QStringList texts;
    const auto lines = run.lines();
    for (const LogLine& line : lines)
        texts << line.text;
    // The lines logged before enabling and while disabled must be absent.
    QCOMPARE(texts, (QStringList{"first enabled", "enabled again"}));
}

void TestLogWriter::runSuffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    // The suffix goes before the first dot of the name. A name with no dot gets it at the front.
    QTest::addRow("controller") << "Kestrane.log"
                                << "^Kestrane-\\d{8}T\\d{6}\\.log$";
    QTest::addRow("before the first dot") << "Ombrel.remoting.log"
                                          << "^Ombrel-\\d{8}T\\d{6}\\.remoting\\.log$";
    QTest::addRow("no dot") << "Kestrane"
                            << "^-\\d{8}T\\d{6}Kestrane$";
}

void TestLogWriter::runSuffix()
{
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    // addRunSuffix rewrites name in place.
    LogWriter::addRunSuffix(name);
    QVERIFY2(name.contains(QRegularExpression(pattern)), qPrintable(name));
}

// The log collection asks for the path from a worker thread while a timer tick
// may give the file name its run suffix.
void TestLogWriter::pathAskedWhileLoggingIsSwitchedOn()
{
    // Written directly: a round has to be short for the race to come round often.
    const QString store = common::settings::createUserSettings()->fileName();
    // This writes the INI text straight into the store file, truncating it each time.
    const auto setEnabled = [&store](bool enabled) {
        QFile file(store);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(enabled ? "[Debug]\nEnabled=true\n" : "[Debug]\nEnabled=false\n");
    };
    constexpr int rounds = 1000;
    QString before;
    QString after;
    QStringList unexpected;
    // The loop stops at the first round that saw an unexpected path.
    for (int round = 0; round < rounds && unexpected.isEmpty(); ++round) {
        setEnabled(false);
        // A fresh writer each round, built with logging off, so its path starts without the
        // suffix.
        LogWriter writer(QStringLiteral("Collected.log"));
        before = writer.logFilePath();
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        QStringList seen;
        // The reader appends only when the path changes. seen is touched only by this thread until
        // wait() returns.
        std::unique_ptr<QThread> reader(QThread::create([&] {
            while (!stop.load()) {
                const QString path = writer.logFilePath();
                if (seen.isEmpty() || seen.last() != path)
                    seen.append(path);
                ++reads;
            }
        }));
        reader->start();
        // The loop waits until the reader has read at least once, so it is running when the switch
        // happens.
        while (reads.load() == 0)
            QThread::yieldCurrentThread();
        setEnabled(true);
        // onTimer is called directly on this thread, with no event loop, to apply the changed
        // store.
        writer.onTimer();
        after = writer.logFilePath();
        stop = true;
        reader->wait();
        for (const QString& path : qAsConst(seen)) {
            // Any path other than the one before or the one after the switch is an intermediate
            // value the reader must never observe.
            if (path != before && path != after)
                unexpected.append(path);
        }
    }
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));
    QVERIFY(before.endsWith(QLatin1String("/Kestrane/Collected.log")));
    // left(size - 4) strips ".log". For example, ".../Collected.log" becomes ".../Collected-"
    // followed by the timestamp and ".log".
    QCOMPARE(after, before.left(before.size() - 4) + QLatin1Char('-') + LogWriter::runTimestamp() +
                        QStringLiteral(".log"));
}

KESTRANE_TEST_MAIN(TestLogWriter)
#include "tst_logwriter.moc"
