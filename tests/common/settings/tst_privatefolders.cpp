#include "common/constants/settingsconstants.h"
#include "common/log/logwriter.h"
#include "common/settings/settingsstore.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

namespace {

// A home in which nothing exists yet: HOME alone is set, so the XDG base
// folders are the defaults under it and missing.
QString emptyHome()
{
    static const QString path = QDir::homePath() + QStringLiteral("/empty");
    return path;
}

QString modeOf(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("missing");
    return QString::number(info.st_mode & 07777, 8);
}

} // namespace

class TestPrivateFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void createdPrivate_data();
    void createdPrivate();

private:
    mode_t m_umask = 0;
};

void TestPrivateFolders::initTestCase()
{
    // Before the first QSettings of the process, which keeps the folders it finds.
    QVERIFY(QDir().mkpath(emptyHome()));
    QVERIFY(QFile::setPermissions(emptyHome(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                   QFileDevice::ExeOther));
    qputenv("HOME", QFile::encodeName(emptyHome()));
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qunsetenv(variable);
    m_umask = ::umask(022);
}

void TestPrivateFolders::cleanupTestCase()
{
    ::umask(m_umask);
}

void TestPrivateFolders::createdPrivate_data()
{
    QTest::addColumn<bool>("log");
    QTest::addColumn<QStringList>("created");

    // The settings row runs first: the log writer reads its switch from there.
    QTest::addRow("settings folder") << false << QStringList{".config", ".config/TARVEX"};
    QTest::addRow("log folder") << true << QStringList{".local", ".local/share", ".local/share/Kestrane"};
}

void TestPrivateFolders::createdPrivate()
{
    QFETCH(bool, log);
    QFETCH(QStringList, created);

    for (const QString& folder : created)
        QCOMPARE(modeOf(emptyHome() + '/' + folder), QStringLiteral("missing"));
    {
        const auto settings = common::settings::createUserSettings();
        if (log) {
            settings->setValue(DEBUG_SETTINGS_GROUP + QStringLiteral("/Enabled"), true);
            settings->sync();
        }
    }
    if (log) {
        LogWriter writer(QStringLiteral("privacy.log"));
        QVERIFY(writer.isReady());
        QCOMPARE(QFileInfo(writer.logDirectory()).absoluteFilePath(),
                 emptyHome() + QStringLiteral("/.local/share/Kestrane"));
    }
    for (const QString& folder : created)
        QCOMPARE(modeOf(emptyHome() + '/' + folder), QStringLiteral("700"));
    // What was there before is left alone.
    QCOMPARE(modeOf(emptyHome()), QStringLiteral("705"));
}

KESTRANE_TEST_MAIN(TestPrivateFolders)
#include "tst_privatefolders.moc"
