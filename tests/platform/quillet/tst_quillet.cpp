/*
 * Runs the log collector program named by KESTRANE_COLLECTOR as a child process and inspects the
 * zip it writes. initTestCase fills the Kestrane folder under the generic data location with log
 * files of both sets and with entries that must be skipped. Each row then runs the program with -p
 * for the zip path and -t for the set. Exit code 0 comes with a written zip, 5 when the zip path
 * already exists, and 1 for a bad command line.
 */
#include "tests/support/testmain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <quazip/quazip.h>

#include <algorithm>

// The log collector as the controller runs it: a program with -p and -t.
class TestQuillet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void collects_data();
    void collects();
    void refusesAnExistingName_data();
    void refusesAnExistingName();
    void badCommandLine_data();
    void badCommandLine();

private:
    int run(const QStringList& arguments);
    QTemporaryDir m_out;
};

int TestQuillet::run(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(KESTRANE_COLLECTOR), arguments);
    // A timeout or a crash yields -1, which matches none of the exit codes that the tests expect.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

void TestQuillet::initTestCase()
{
    const QString logs = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Kestrane";
    QVERIFY(QDir().mkpath(logs));
    for (const char* name :
         {"Kestrane-20261212T100000.log", "Kestrane-20261212T110000.log", "Ombrel-20261212T100001.log",
          "Ombrel-20261212T100001.remoting.log", "notes.txt", "Kestrane.log.bak"}) {
        QFile file(logs + '/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(name) + "\n");
    }
    // A link named like a controller log must not be collected either, so the expected lists leave
    // it out, along with notes.txt and the .bak file.
    QVERIFY(QFile::link(logs + "/notes.txt", logs + "/Kestrane-link.log"));
}

void TestQuillet::collects_data()
{
    QTest::addColumn<QStringList>("set");
    QTest::addColumn<QStringList>("entries");

    const QStringList controller = {"Kestrane-20261212T100000.log", "Kestrane-20261212T110000.log"};
    const QStringList viewer = {"Ombrel-20261212T100001.log", "Ombrel-20261212T100001.remoting.log"};
    // Without -t every set is collected; the expected lists are already in sorted order, to match
    // the sorted names read back.
    QTest::newRow("default") << QStringList() << controller + viewer;
    QTest::newRow("all") << QStringList{"-t", "all"} << controller + viewer;
    QTest::newRow("controller") << QStringList{"-t", "kestrane"} << controller;
    QTest::newRow("viewer") << QStringList{"-t", "ombrel"} << viewer;
}

void TestQuillet::collects()
{
    QFETCH(QStringList, set);
    QFETCH(QStringList, entries);

    // Naming the zip after the data tag keeps the rows from overwriting each other in the shared
    // m_out.
    const QString zipPath = m_out.filePath(QString::fromUtf8(QTest::currentDataTag()) + ".zip");
    QCOMPARE(run(QStringList{"-p", zipPath} + set), 0);
    QuaZip zip(zipPath);
    QVERIFY(zip.open(QuaZip::mdUnzip));
    QStringList names = zip.getFileNameList();
    // Sorting makes the check independent of the order in which the entries were written.
    std::sort(names.begin(), names.end());
    QCOMPARE(names, entries);
    QVERIFY(zip.setCurrentFile(entries.first()));
    // The archive must not be readable by group or others.
    QCOMPARE(QFile(zipPath).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

void TestQuillet::refusesAnExistingName_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("file") << false;
    QTest::newRow("link to a file") << true;
}

void TestQuillet::refusesAnExistingName()
{
    QFETCH(bool, link);
    const QString target = m_out.filePath("target");
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    // In the link row the zip path is a link to the file, so the program must not write through
    // it.
    const QString zipPath = link ? m_out.filePath("taken.zip") : target;
    if (link)
        QVERIFY(QFile::link(target, zipPath));

    QCOMPARE(run({"-p", zipPath, "-t", "all"}), 5);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The unchanged content shows that the existing file was neither truncated nor replaced.
    QCOMPARE(file.readAll(), QByteArray("keep me"));
    // Both names are removed so that the next row can create them again in the shared folder.
    QFile::remove(zipPath);
    QFile::remove(target);
}

void TestQuillet::badCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no zip path") << QStringList{"-t", "all"};
    QTest::newRow("unknown set") << QStringList{"-p", "x.zip", "-t", "everything"};
    QTest::newRow("unknown option") << QStringList{"-p", "x.zip", "-q"};
    QTest::newRow("extra word") << QStringList{"-p", "x.zip", "-t", "all", "more"};
}

void TestQuillet::badCommandLine()
{
    QFETCH(QStringList, arguments);
    QCOMPARE(run(arguments), 1);
    // A bad command line must fail before any archive is created in the working folder.
    QVERIFY(!QFile::exists("x.zip"));
}

KESTRANE_TEST_MAIN(TestQuillet)
#include "tst_quillet.moc"
