/*
 * Checks single-instance hand-over by starting the helper program as separate processes and
 * comparing the lines it prints, plus a few checks that build MessageWidgetWin objects or send
 * events inside the test process itself. Each test function and data row gets a fresh temporary
 * folder from init, and every Start in that test uses it as its runtime folder, so the instances
 * of one test meet each other and never those of another. Start owns one QProcess and reads its
 * output line by line with a time-out. A typical test reads "first" from one start, then drives a
 * second start and checks what the first prints. Many tests end with expectOnlyProbe, which proves
 * the first instance received nothing else.
 */
#include "common/singleapp/messagewidgetwin.h"
#include "common/singleapp/qtsingleapplication.h"
#include "tests/support/testmain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <vector>

namespace {

constexpr int LINE_WAIT_MS = 60000;

// One start of the helper program, with its own runtime folder shared by all
// starts of one test; its temporary and cache folders are inside that folder.
class Start final
{
public:
    // The process starts at once and runs asynchronously; its output is read later through line().
    // Every other variable is inherited from the test's own environment.
    Start(const QString& runtimeFolder, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the runtime, temp and cache locations into the test's folder, so the helper's
        // private folder and every fallback place land under it, as handOffAroundUnusableFolders
        // relies on.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        environment.insert(QStringLiteral("TMPDIR"), runtimeFolder + QStringLiteral("/tmp"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), runtimeFolder + QStringLiteral("/cache"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(SINGLEAPP_HELPER), arguments);
    }
    ~Start()
    {
        // A helper still running when the Start goes out of scope, such as a first instance in its
        // event loop, is killed and reaped, so it cannot keep holding the lock into later checks.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    Q_DISABLE_COPY_MOVE(Start)

    // The next line of output, or "<none>" when the helper ended or stayed silent.
    QByteArray line()
    {
        // One deadline covers the whole line rather than each read, so output that trickles in
        // cannot stretch the wait past LINE_WAIT_MS.
        QDeadlineTimer deadline(LINE_WAIT_MS);
        while (!m_process.canReadLine() && !deadline.hasExpired()) {
            // waitForReadyRead returns false once the process has ended or the time is up; the
            // buffered data then decides the result below.
            if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
                break;
        }
        if (!m_process.canReadLine())
            return QByteArrayLiteral("<none>");
        // trimmed drops the newline and trailing spaces, so callers compare against bare lines
        // such as "first" or "data 8".
        return m_process.readLine().trimmed();
    }

    // Exit code, or -1 when it did not end normally.
    int exitCode()
    {
        // A crash, a kill, or a helper still running after the wait all give -1.
        if (!m_process.waitForFinished(LINE_WAIT_MS) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

    // Lets a helper started with --hold go on.
    void release() { m_process.write("\n"); }

    // Simulates a first instance that dies without tidying up; waiting ensures the process is gone
    // before the next start tries to take the lock.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    // Only standard error is read here; the helper's own lines go to standard output and are read
    // through line().
    QString diagnostics() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QProcess m_process;
};

// Texts travel to the helper as hex of their UTF-8 bytes, so non-ASCII letters and characters such
// as '%' survive the command line unchanged; for example "ø" becomes "c3b8".
QString hex(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toHex());
}

} // namespace

class TestSingleApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void handOff_data();
    void handOff();
    void handOffAroundUnusableFolders_data();
    void handOffAroundUnusableFolders();
    void simultaneousStarts();
    void killedFirstInstance();
    void childOfFirstInstanceHoldsNoLock();
    void slowFirstInstance_data();
    void slowFirstInstance();
    void firstInstanceNeverListens();
    void windowsInOneProcess();
    void nextFirstInstanceKeepsItsListener();
    void fileOpenRequest_data();
    void fileOpenRequest();

private:
    // Checks that the first instance received nothing more: a probe word
    // must be the next thing it prints.
    void expectOnlyProbe(Start& first);

    std::unique_ptr<QTemporaryDir> m_runtime;
};

void TestSingleApplication::init()
{
    // Replacing the pointer removes the previous test's folder, after that test's Starts are
    // already destroyed.
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    // Start points TMPDIR at this subfolder, so it must exist before any helper starts; the cache
    // folder is left for the test or the helper.
    QVERIFY(QDir(m_runtime->path()).mkpath(QStringLiteral("tmp")));
}

void TestSingleApplication::expectOnlyProbe(Start& first)
{
    // With no arguments the probe uses the default id and sends "activate"; since the caller has
    // already read every expected line, any stray message would be read instead of "word activate"
    // and fail the check.
    Start probe(m_runtime->path(), {});
    QCOMPARE(probe.line(), QByteArrayLiteral("client"));
    QCOMPARE(probe.line(), QByteArrayLiteral("sent 1"));
    QCOMPARE(first.line(), QByteArrayLiteral("word activate"));
}

void TestSingleApplication::handOff_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("received"); // empty: nothing

    // Mixes two-, three- and four-byte UTF-8 characters with '@', '?' and a literal "%00", to show
    // the text arrives byte for byte.
    const QString link = QStringLiteral("qel://t\u00f8ken-\u00c4\u00df@host/?params=\u20ac\U0001F600 x%00");
    QTest::addRow("no link hands over activate")
        << QStringList() << QByteArray("sent 1") << QByteArray("word activate");
    QTest::addRow("last word") << QStringList{"--word", "start_fennviewer"} << QByteArray("sent 1")
                               << QByteArray("word start_fennviewer");
    QTest::addRow("link with non-ASCII text") << QStringList{"--link-hex", hex(link)} << QByteArray("sent 1")
                                              << ("data 8 " + link.toUtf8().toHex());
    // An empty value sends an empty text; the helper prints "data 8 " with no hex, and trimming
    // leaves "data 8".
    QTest::addRow("empty link") << QStringList{"--link-hex="} << QByteArray("sent 1") << QByteArray("data 8");
    // 1 << 20 = 1048576 letters is still accepted; it is over the helper's 4096-byte print limit,
    // so the first instance prints the length and SHA-256 instead of hex.
    QTest::addRow("largest text")
        << QStringList{"--link-size", QString::number(1 << 20)} << QByteArray("sent 1")
        << ("data 8 len=1048576 sha256=" +
            QCryptographicHash::hash(QByteArray(1 << 20, 'x'), QCryptographicHash::Sha256).toHex());
    // One letter more is refused, so the sender reports "sent 0" and nothing reaches the first
    // instance before the probe.
    QTest::addRow("text over the limit not sent")
        << QStringList{"--link-size", QString::number((1 << 20) + 1)} << QByteArray("sent 0") << QByteArray();
    // Raw frames skip sendMessage and carry only an index. The receiver shows index 0 as "exit",
    // while 9 and -1 are acknowledged but produce no word.
    QTest::addRow("index 0") << QStringList{"--raw-index=0"} << QByteArray("sent 1")
                             << QByteArray("word exit");
    QTest::addRow("index 9 swallowed")
        << QStringList{"--raw-index=9"} << QByteArray("sent 1") << QByteArray();
    QTest::addRow("index -1 swallowed")
        << QStringList{"--raw-index=-1"} << QByteArray("sent 1") << QByteArray();
    // Only known words in their exact case are handed over; both of these rows give "sent 0" and
    // nothing reaches the first instance.
    QTest::addRow("capitalised word not sent")
        << QStringList{"--word", "Activate"} << QByteArray("sent 0") << QByteArray();
    QTest::addRow("unknown word not sent")
        << QStringList{"--word", "hello"} << QByteArray("sent 0") << QByteArray();
}

void TestSingleApplication::handOff()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, received);

    Start first(m_runtime->path(), {});
    QCOMPARE(first.line(), QByteArrayLiteral("first"));

    Start second(m_runtime->path(), arguments);
    QCOMPARE(second.line(), QByteArrayLiteral("client"));
    QCOMPARE(second.line(), sent);
    QCOMPARE(second.exitCode(), 0);
    // An empty expectation means nothing is read here, and expectOnlyProbe then shows nothing
    // arrived.
    if (!received.isEmpty())
        QCOMPARE(first.line(), received);
    expectOnlyProbe(first);
}

void TestSingleApplication::handOffAroundUnusableFolders_data()
{
    // What sits where the instances meet: <runtime>/TARVEX, <temp>/TARVEX-<uid>,
    // and whether the cache folder is open to everyone.
    QTest::addColumn<QString>("runtimeEntry"); // "open folder", "link", "foreign folder", ""
    QTest::addColumn<bool>("tempTaken");
    QTest::addColumn<bool>("cacheOpen");
    QTest::addColumn<QString>("meeting"); // folder the two meet in, under the test's runtime folder

    // Matches the temp fallback folder name, which ends in the effective user id.
    const QString temp = QStringLiteral("tmp/TARVEX-") + QString::number(::geteuid());
    // Rows run from best to worst. Each entry that rules out a place pushes the meeting one step
    // further, from runtime to temp to cache, and with all three ruled out there is no meeting at
    // all.
    QTest::addRow("own folder left open by another tool") << "open folder" << false << false << "TARVEX";
    QTest::addRow("link in the runtime folder") << "link" << false << false << temp;
    QTest::addRow("folder of someone else in the runtime folder") << "foreign folder" << false << false << temp;
    QTest::addRow("runtime and temp folders taken") << "link" << true << false << "cache";
    QTest::addRow("nothing to be had") << "link" << true << true << "";
}

void TestSingleApplication::handOffAroundUnusableFolders()
{
    QFETCH(QString, runtimeEntry);
    QFETCH(bool, tempTaken);
    QFETCH(bool, cacheOpen);
    QFETCH(QString, meeting);
    // Handing a folder to a different owner with chown needs root; the other rows still run
    // without it.
    if (runtimeEntry.startsWith(QLatin1String("foreign")) && ::geteuid() != 0) {
        // QSKIP without its variadic part trips -Wpedantic.
        QTest::qSkip("giving a folder to another user needs root", __FILE__, __LINE__);
        return;
    }

    const QString base = m_runtime->path();
    const QString runtimeFolder = base + QStringLiteral("/TARVEX");
    const QString elsewhere = base + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    // A symlink stands where the runtime folder should be; according to the data, the instances
    // must then meet in the temp folder instead.
    if (runtimeEntry == QLatin1String("link")) {
        QVERIFY(QFile::link(elsewhere, runtimeFolder));
    } else if (!runtimeEntry.isEmpty()) {
        QVERIFY(QDir().mkpath(runtimeFolder));
        // Group and others get read and search access. For the folder the test user owns, the data
        // still expects the meeting here, and the final mode check requires 0700.
        QVERIFY(::chmod(QFile::encodeName(runtimeFolder).constData(), 0755) == 0);
        if (runtimeEntry == QLatin1String("foreign folder"))
            QVERIFY(::chown(QFile::encodeName(runtimeFolder).constData(), 65534, 65534) == 0);
    }
    // A symlink in place of the temp fallback folder rules that place out too.
    if (tempTaken)
        QVERIFY(QFile::link(elsewhere, base + QStringLiteral("/tmp/TARVEX-") + QString::number(::geteuid())));
    // The cache folder is always created; mode 0777 makes it writable by everyone, which in the
    // last row leaves no place at all.
    QVERIFY(QDir().mkpath(base + QStringLiteral("/cache")));
    QVERIFY(::chmod(QFile::encodeName(base + QStringLiteral("/cache")).constData(), cacheOpen ? 0777 : 0700) ==
            0);

    const QString link = QStringLiteral("qel://dev42@portal.example.test/?params=dG9rZW49dA==");
    Start first(base, {});
    QCOMPARE(first.line(), QByteArrayLiteral("first"));
    Start second(base, {"--link-hex", hex(link)});
    if (meeting.isEmpty()) {
        // Without a private folder each start runs on its own, and says why.
        QCOMPARE(second.line(), QByteArrayLiteral("first"));
        // Having become a first instance itself, the second would sit in its event loop, so it is
        // killed; standard error is then read from the ended process.
        second.kill();
        QVERIFY2(second.diagnostics().contains(QLatin1String("Single-instance check unavailable")),
                 "no warning");
        return;
    }
    QCOMPARE(second.line(), QByteArrayLiteral("client"));
    QCOMPARE(second.line(), QByteArrayLiteral("sent 1"));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.line(), "data 8 " + link.toUtf8().toHex());

    QString folder = base + QLatin1Char('/') + meeting;
    // Under the cache folder the name carries a suffix, so the first TARVEX-* directory is taken;
    // if none is found, the path is empty and the checks below fail.
    if (meeting == QLatin1String("cache"))
        folder = QDir(folder).entryInfoList({QStringLiteral("TARVEX-*")}, QDir::Dirs).value(0).filePath();
    // QEL is the helper's default id, so this lock file marks the folder the two instances used.
    QVERIFY2(QFileInfo::exists(folder + QStringLiteral("/QEL.lock")), qPrintable(folder));
    struct stat info = {};
    // lstat does not follow symlinks, so a link in place of the folder fails the S_ISDIR check
    // instead of passing as its target.
    QVERIFY(::lstat(QFile::encodeName(folder).constData(), &info) == 0);
    QVERIFY(S_ISDIR(info.st_mode));
    // Only the owner may enter, whatever mode the folder had when the test created it.
    QCOMPARE(info.st_mode & 0777, 0700u);
}

void TestSingleApplication::simultaneousStarts()
{
    // All five are started before any output is read, so they race for the lock.
    constexpr int count = 5;
    std::vector<std::unique_ptr<Start>> starts;
    for (int i = 0; i < count; ++i)
        starts.push_back(std::make_unique<Start>(m_runtime->path(), QStringList()));

    Start* first = nullptr;
    int clients = 0;
    // Each line() waits on its own process, so reading in start order works whichever process won;
    // at most one may report "first".
    for (auto& start : starts) {
        const QByteArray role = start->line();
        if (role == "first") {
            QVERIFY2(!first, "two first instances");
            first = start.get();
            continue;
        }
        QCOMPARE(role, QByteArrayLiteral("client"));
        QCOMPARE(start->line(), QByteArrayLiteral("sent 1"));
        QCOMPARE(start->exitCode(), 0);
        ++clients;
    }
    QVERIFY(first);
    QCOMPARE(clients, count - 1);
    // All clients send the same word, so the order of arrival does not matter, only the count.
    for (int i = 0; i < clients; ++i)
        QCOMPARE(first->line(), QByteArrayLiteral("word activate"));
}

void TestSingleApplication::killedFirstInstance()
{
    {
        Start first(m_runtime->path(), {});
        QCOMPARE(first.line(), QByteArrayLiteral("first"));
        // The killed instance gets no chance to tidy up; the next start must still become first.
        first.kill();
    }
    Start next(m_runtime->path(), {});
    QCOMPARE(next.line(), QByteArrayLiteral("first"));
    expectOnlyProbe(next);
}

void TestSingleApplication::childOfFirstInstanceHoldsNoLock()
{
    // sleep, found on the PATH, serves as a long-lived child: the helper starts it with argument
    // 60 and exits.
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    QVERIFY(!sleep.isEmpty());
    qint64 child = 0;
    {
        Start first(m_runtime->path(), {"--spawn", sleep});
        QCOMPARE(first.line(), QByteArrayLiteral("first"));
        const QByteArray childLine = first.line();
        QVERIFY2(childLine.startsWith("child "), childLine.constData());
        // mid(6) skips the "child " prefix to read the pid.
        child = childLine.mid(6).toLongLong();
        // The first instance has now exited while its child still runs, so if the child held the
        // lock, next would come up as a client.
        QCOMPARE(first.exitCode(), 0);
    }
    // The guard runs at the end of scope, even when a check fails, so the sleep does not outlive
    // the test.
    const auto stopChild = qScopeGuard([child] { ::kill(pid_t(child), SIGKILL); });
    Start next(m_runtime->path(), {});
    QCOMPARE(next.line(), QByteArrayLiteral("first"));
    expectOnlyProbe(next);
}

void TestSingleApplication::slowFirstInstance_data()
{
    QTest::addColumn<QStringList>("firstArguments");
    QTest::addColumn<QByteArray>("sent");

    // Lock taken, nobody listening yet: the second start keeps trying to connect.
    QTest::addRow("listener not yet there") << QStringList{"--late-window", "1500"} << QByteArray("sent 1");
    // Listening, but the event loop is not running yet: the frame waits in the socket.
    QTest::addRow("event loop not yet running") << QStringList{"--busy", "1500"} << QByteArray("sent 1");
    // No acknowledgement within the time-out: reported, yet the link is not lost.
    QTest::addRow("busy beyond the time-out") << QStringList{"--hold"} << QByteArray("sent 0");
}

void TestSingleApplication::slowFirstInstance()
{
    QFETCH(QStringList, firstArguments);
    QFETCH(QByteArray, sent);

    const QString link = QStringLiteral("fenn://device@host/?params=b64");
    Start first(m_runtime->path(), firstArguments);
    QCOMPARE(first.line(), QByteArrayLiteral("first"));
    // The second starts while the first is still slow; its lines are awaited for up to
    // LINE_WAIT_MS, far longer than the 1500 ms delays.
    Start second(m_runtime->path(), {"--link-hex", hex(link)});
    QCOMPARE(second.line(), QByteArrayLiteral("client"));
    QCOMPARE(second.line(), sent);
    QCOMPARE(second.exitCode(), 0);
    // A held first instance stays busy until the second has given up.
    if (firstArguments.contains(QLatin1String("--hold")))
        first.release();
    QCOMPARE(first.line(), "data 8 " + link.toUtf8().toHex());
}

void TestSingleApplication::firstInstanceNeverListens()
{
    // The lock stays taken with no listener for the whole test, so the sender must give up and
    // report "sent 0"; the Start destructor then kills the first instance.
    Start first(m_runtime->path(), {"--late-window", "60000"});
    QCOMPARE(first.line(), QByteArrayLiteral("first"));
    Start second(m_runtime->path(), {});
    QCOMPARE(second.line(), QByteArrayLiteral("client"));
    QCOMPARE(second.line(), QByteArrayLiteral("sent 0"));
    QCOMPARE(second.exitCode(), 0);
}

void TestSingleApplication::windowsInOneProcess()
{
    // MessageWidgetWin objects built in this process find their private folder through this
    // variable, so it is pointed at the test's folder, as Start does for helpers.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    const QString identifier = QStringLiteral("in-process");
    auto first = std::make_unique<MessageWidgetWin>(identifier);
    // Construction alone decides the role; no create() is needed to be first.
    QVERIFY(!first->isClient());
    QCOMPARE(first->title(), identifier);

    MessageWidgetWin second(identifier);
    QVERIFY(second.isClient());
    QVERIFY(second.title().isEmpty());
    // "Activate" is refused here as well, matching the capitalised-word row of handOff.
    QVERIFY(!second.sendMessage(QStringLiteral("Activate")));

    // Destroying the first frees the lock, so a third object in the same process becomes first
    // even while the client object still exists.
    first.reset();
    MessageWidgetWin third(identifier);
    QVERIFY(!third.isClient());
}

void TestSingleApplication::nextFirstInstanceKeepsItsListener()
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    const QString identifier = QStringLiteral("handover");
    auto leaving = std::make_unique<MessageWidgetWin>(identifier);
    leaving->create();

    // The next start takes over at the earliest moment it can: as soon as the
    // leaving instance has let go of its lock.
    std::unique_ptr<MessageWidgetWin> next;
    // destroyed is emitted from the QObject destructor, after the MessageWidgetWin part of the
    // object has already been torn down.
    connect(leaving.get(), &QObject::destroyed, this, [&] {
        next = std::make_unique<MessageWidgetWin>(identifier);
        next->create();
    });
    // The lambda runs synchronously inside reset, so next exists as soon as reset returns.
    leaving.reset();
    QVERIFY(next);
    QVERIFY(!next->isClient());

    // Whatever the leaving instance tidied up on its way out, a later start
    // still reaches the next one.
    QSignalSpy received(next.get(), &MessageWidgetWin::messageReceived);
    // The raw frame carries index 1, which is expected to arrive as "activate".
    Start later(m_runtime->path(), {"--id", identifier, "--raw-index=1"});
    // The frame is read only while this process runs its event loop; QTRY_COMPARE_WITH_TIMEOUT
    // keeps it running until the signal arrives or the time runs out.
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, LINE_WAIT_MS);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("activate"));
    QCOMPARE(later.line(), QByteArrayLiteral("client"));
    QCOMPARE(later.line(), QByteArrayLiteral("sent 1"));
}

void TestSingleApplication::fileOpenRequest_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("expected");

    QTest::addRow("file path") << QStringLiteral("/tmp/a b.txt") << QUrl() << QStringLiteral("/tmp/a b.txt");
    QTest::addRow("link without a file") << QString() << QUrl(QStringLiteral("qel://token@host/?params=x"))
                                         << QStringLiteral("qel://token@host/?params=x");
}

void TestSingleApplication::fileOpenRequest()
{
    QFETCH(QString, file);
    QFETCH(QUrl, url);
    QFETCH(QString, expected);

    // KESTRANE_TEST_MAIN_WITH makes QtSingleApplication the application object, which is what
    // makes this cast valid.
    auto* app = static_cast<SharedTools::QtSingleApplication*>(QCoreApplication::instance());
    QSignalSpy spy(app, &SharedTools::QtSingleApplication::fileOpenRequest);
    // An event built from a path or from a URL must both come out as one string in the signal's
    // first argument, with the second argument left empty.
    QFileOpenEvent event = file.isEmpty() ? QFileOpenEvent(url) : QFileOpenEvent(file);
    // sendEvent delivers synchronously, so the spy already holds the signal when it returns; true
    // means the application handled the event.
    QVERIFY(QCoreApplication::sendEvent(app, &event));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), expected);
    QCOMPARE(spy.at(0).at(1).toString(), QString());
}

KESTRANE_TEST_MAIN_WITH(SharedTools::QtSingleApplication, TestSingleApplication)
#include "tst_singleapplication.moc"
