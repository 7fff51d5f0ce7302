/*
 * Checks privateFolder, which picks a folder for per-user instance files, and fileNameFor, which
 * escapes an identifier into a file name. location points XDG_RUNTIME_DIR, TMPDIR and
 * XDG_CACHE_HOME into one temporary folder and uses place to plant what each row asks for at the
 * candidate paths. It then expects the first usable candidate in the order runtime, temp, cache,
 * or else an invalid result. A chosen folder must be a real directory owned by the effective user
 * with mode exactly 0700, even when it already existed with wider permissions.
 */
#include "platform/instance/privatefolder.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QMap>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using platform::instance::privateFolder;

class TestPrivateFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void location_data();
    void location();
    void fileNames_data();
    void fileNames();
};

namespace {

// A uid used as the owner of foreign entries; giving a file to it with chown needs root, which is
// why location skips such rows otherwise.
constexpr uid_t kSomeoneElse = 65534;

// Puts <what> at <path>: "" nothing, "folder" a private folder, "open folder"
// one with mode 0755, "writable folder" one with mode 0777, "foreign entry" a
// writable folder holding a file of someone else, "foreign folder" a folder of
// someone else, "link" a link to a private folder, "file" a plain file.
void place(const QString& what, const QString& path, const QString& scratch)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (what.isEmpty())
        return;
    // The scratch target is a 0700 folder, so only the fact that the path is a link can make it
    // unusable.
    if (what == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(scratch));
        QVERIFY(::chmod(QFile::encodeName(scratch).constData(), 0700) == 0);
        QVERIFY(QFile::link(scratch, path));
        return;
    }
    if (what == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        return;
    }
    // Every remaining kind starts as a folder of the tester, whose mode and owner are then
    // adjusted.
    QVERIFY(QDir().mkpath(path));
    mode_t mode = 0700;
    if (what == QLatin1String("open folder"))
        mode = 0755;
    else if (what == QLatin1String("writable folder") || what == QLatin1String("foreign entry"))
        mode = 0777;
    QVERIFY(::chmod(encoded.constData(), mode) == 0);
    if (what == QLatin1String("foreign folder"))
        QVERIFY(::chown(encoded.constData(), kSomeoneElse, kSomeoneElse) == 0);
    // The folder itself belongs to the tester and is writable by all, but it holds an app.socket
    // owned by another user.
    if (what == QLatin1String("foreign entry")) {
        const QByteArray entry = encoded + "/app.socket";
        QFile file(QFile::decodeName(entry));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(::chown(entry.constData(), kSomeoneElse, kSomeoneElse) == 0);
    }
}

} // namespace

void TestPrivateFolder::location_data()
{
    QTest::addColumn<QString>("runtime");      // "private", "open", "link", "unset"
    QTest::addColumn<QString>("runtimeEntry"); // what already sits at <runtime>/app (see place)
    QTest::addColumn<QString>("tempEntry");    // what already sits at <temp>/app-<uid>
    QTest::addColumn<bool>("cacheUsable");     // false: the cache folder is writable by others
    QTest::addColumn<QString>("expected");     // "runtime", "temp", "cache", "error"

    // An own folder with loose modes is still accepted, while a link, a plain file or a folder of
    // someone else at a candidate path makes privateFolder move on to the next candidate.
    QTest::addRow("private runtime folder") << "private" << "" << "" << true << "runtime";
    QTest::addRow("runtime folder unset") << "unset" << "" << "" << true << "temp";
    QTest::addRow("runtime folder open to others") << "open" << "" << "" << true << "temp";
    QTest::addRow("runtime folder is a link") << "link" << "" << "" << true << "temp";
    QTest::addRow("own folder left open in the runtime folder")
        << "private" << "open folder" << "" << true << "runtime";
    QTest::addRow("own folder left writable in the runtime folder")
        << "private" << "writable folder" << "" << true << "runtime";
    QTest::addRow("link in the runtime folder") << "private" << "link" << "" << true << "temp";
    QTest::addRow("folder of someone else in the runtime folder")
        << "private" << "foreign folder" << "" << true << "temp";
    QTest::addRow("file in the runtime folder") << "private" << "file" << "" << true << "temp";
    QTest::addRow("temp folder taken by a link") << "unset" << "" << "link" << true << "cache";
    QTest::addRow("own temp folder open to others") << "unset" << "" << "writable folder" << true << "temp";
    QTest::addRow("temp folder with an entry of someone else")
        << "unset" << "" << "foreign entry" << true << "cache";
    QTest::addRow("temp folder of someone else") << "unset" << "" << "foreign folder" << true << "cache";
    QTest::addRow("temp name taken by a file") << "unset" << "" << "file" << true << "cache";
    // With a link at the runtime candidate and a foreign temp folder, only the cache is left.
    QTest::addRow("runtime and temp taken") << "private" << "link" << "foreign folder" << true << "cache";
    QTest::addRow("nothing to be had") << "private" << "link" << "link" << false << "error";
}

void TestPrivateFolder::location()
{
    QFETCH(QString, runtime);
    QFETCH(QString, runtimeEntry);
    QFETCH(QString, tempEntry);
    QFETCH(bool, cacheUsable);
    QFETCH(QString, expected);
    // The row data alone decides whether root is needed: any row that places a foreign entry or
    // folder needs it.
    if ((runtimeEntry + tempEntry).contains(QLatin1String("foreign")) && ::geteuid() != 0) {
        // QSKIP without its variadic part trips -Wpedantic.
        QTest::qSkip("giving a file to another user needs root", __FILE__, __LINE__);
        return;
    }

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString realRuntime = base.path() + QStringLiteral("/run");
    const QString temp = base.path() + QStringLiteral("/tmp");
    const QString cache = base.path() + QStringLiteral("/cache");
    QVERIFY(QDir().mkpath(realRuntime) && QDir().mkpath(temp) && QDir().mkpath(cache));
    // The real runtime folder starts private, and the open row widens it below.
    QVERIFY(::chmod(QFile::encodeName(realRuntime).constData(), 0700) == 0);
    // A cache folder writable by others is unusable, which is how the last row leaves no candidate
    // at all.
    QVERIFY(::chmod(QFile::encodeName(cache).constData(), cacheUsable ? 0755 : 0777) == 0);

    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    // The guard restores the variables on every exit, including a QVERIFY failure that returns
    // early.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("TMPDIR", savedTemp);
        qputenv("XDG_CACHE_HOME", savedCache);
    });
    qputenv("TMPDIR", QFile::encodeName(temp));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    if (runtime == QLatin1String("unset")) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else if (runtime == QLatin1String("link")) {
        const QString link = base.path() + QStringLiteral("/runlink");
        QVERIFY(QFile::link(realRuntime, link));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(link));
    } else {
        if (runtime == QLatin1String("open"))
            QVERIFY(::chmod(QFile::encodeName(realRuntime).constData(), 0755) == 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(realRuntime));
    }

    const QString runtimeFolder = realRuntime + QStringLiteral("/app");
    // The temp candidate is app- followed by the effective uid, for example app-1000 for uid 1000.
    const QString tempFolder = temp + QStringLiteral("/app-") + QString::number(::geteuid());
    // The cache candidate is keyed by the host name, passed through the same escaping that
    // fileNameFor applies.
    const QString cacheFolder =
        cache + QStringLiteral("/app-") + platform::instance::fileNameFor(QSysInfo::machineHostName());
    place(runtimeEntry, runtimeFolder, base.path() + QStringLiteral("/elsewhere1"));
    // place reports failures with QVERIFY, which only returns from place, so the test must stop
    // here by itself.
    if (QTest::currentTestFailed())
        return;
    place(tempEntry, tempFolder, base.path() + QStringLiteral("/elsewhere2"));
    if (QTest::currentTestFailed())
        return;

    const platform::instance::PrivateFolder folder = privateFolder(QStringLiteral("app"));
    if (expected == QLatin1String("error")) {
        QVERIFY(!folder.isValid());
        QVERIFY(folder.path.isEmpty());
        return;
    }
    QVERIFY2(folder.isValid(), qPrintable(folder.error));
    const QMap<QString, QString> paths{
        {"runtime", runtimeFolder}, {"temp", tempFolder}, {"cache", cacheFolder}};
    QCOMPARE(folder.path, paths.value(expected));
    struct stat info = {};
    // lstat rather than stat makes a link at the chosen path fail the directory check.
    QVERIFY(::lstat(QFile::encodeName(folder.path).constData(), &info) == 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(info.st_uid, ::geteuid());
    // The exact mode shows that an existing own folder left open or writable was tightened to
    // 0700.
    QCOMPARE(info.st_mode & 0777, 0700u);
}

void TestPrivateFolder::fileNames_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("fileName");

    // Letters, digits and inner dots, dashes and underscores pass through. A leading dot, a slash
    // and a percent sign become %XX, and non-ASCII text is escaped byte by byte in UTF-8, so ..
    // gives %2E. with only its first dot escaped. An empty identifier maps to a lone %, so the
    // result is never an empty name.
    QTest::addRow("plain") << "QEL"
                           << "QEL";
    QTest::addRow("inner dot") << "a.b-c_d"
                               << "a.b-c_d";
    QTest::addRow("leading dot") << ".."
                                 << "%2E.";
    QTest::addRow("slash") << "../x/y"
                           << "%2E.%2Fx%2Fy";
    QTest::addRow("percent") << "100%"
                             << "100%25";
    QTest::addRow("non-ASCII") << "\u00e4"
                               << "%C3%A4";
    QTest::addRow("empty") << ""
                           << "%";
}

void TestPrivateFolder::fileNames()
{
    QFETCH(QString, identifier);
    QFETCH(QString, fileName);
    QCOMPARE(platform::instance::fileNameFor(identifier), fileName);
}

KESTRANE_TEST_MAIN(TestPrivateFolder)
#include "tst_privatefolder.moc"
