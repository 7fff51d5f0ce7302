#include "platform/instance/privatefolder.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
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

void TestPrivateFolder::location_data()
{
    // How $XDG_RUNTIME_DIR looks, and what already sits at <temp>/app-<uid>.
    QTest::addColumn<QString>("runtime");  // "private", "open", "link", "unset"
    QTest::addColumn<QString>("squatter"); // "", "link", "open folder", "file"
    QTest::addColumn<QString>("expected"); // "runtime", "temp", "error"

    QTest::addRow("private runtime folder") << "private"
                                            << ""
                                            << "runtime";
    QTest::addRow("runtime folder unset") << "unset"
                                          << ""
                                          << "temp";
    QTest::addRow("runtime folder open to others") << "open"
                                                   << ""
                                                   << "temp";
    QTest::addRow("runtime folder is a link") << "link"
                                              << ""
                                              << "temp";
    QTest::addRow("temp folder taken by a link") << "unset"
                                                 << "link"
                                                 << "error";
    QTest::addRow("temp folder open to others") << "unset"
                                                << "open folder"
                                                << "error";
    QTest::addRow("temp name taken by a file") << "unset"
                                               << "file"
                                               << "error";
}

void TestPrivateFolder::location()
{
    QFETCH(QString, runtime);
    QFETCH(QString, squatter);
    QFETCH(QString, expected);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString realRuntime = base.path() + QStringLiteral("/run");
    const QString temp = base.path() + QStringLiteral("/tmp");
    QVERIFY(QDir().mkpath(realRuntime) && QDir().mkpath(temp));
    QVERIFY(::chmod(QFile::encodeName(realRuntime).constData(), 0700) == 0);

    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("TMPDIR", savedTemp);
    });
    qputenv("TMPDIR", QFile::encodeName(temp));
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

    const QString tempFolder = temp + QStringLiteral("/app-") + QString::number(::geteuid());
    if (squatter == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(base.path() + QStringLiteral("/elsewhere")));
        QVERIFY(QFile::link(base.path() + QStringLiteral("/elsewhere"), tempFolder));
    } else if (squatter == QLatin1String("open folder")) {
        QVERIFY(QDir().mkpath(tempFolder));
        QVERIFY(::chmod(QFile::encodeName(tempFolder).constData(), 0777) == 0);
    } else if (squatter == QLatin1String("file")) {
        QFile file(tempFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    if (runtime == QLatin1String("open") || runtime == QLatin1String("link"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^XDG_RUNTIME_DIR not used")));
    const platform::instance::PrivateFolder folder = privateFolder(QStringLiteral("app"));
    if (expected == QLatin1String("error")) {
        QVERIFY(!folder.isValid());
        return;
    }
    QVERIFY2(folder.isValid(), qPrintable(folder.error));
    QCOMPARE(folder.path,
             expected == QLatin1String("runtime") ? realRuntime + QStringLiteral("/app") : tempFolder);
    struct stat info = {};
    QVERIFY(::lstat(QFile::encodeName(folder.path).constData(), &info) == 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(info.st_mode & 0777, 0700u);
}

void TestPrivateFolder::fileNames_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("fileName");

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
