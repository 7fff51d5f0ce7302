/*
 * Runs the settingsprobe executable, found next to the test binary, inside a throwaway home whose
 * user and machine INI stores each test can fill first. The constructor points HOME and the XDG
 * variables into the temporary directory and removes variables that would steer settings
 * resolution. run passes systemDir() as the machine scope, so the stores must be written before
 * run starts the child.
 */
#include "tests/common/settings/probe.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTest>

namespace {

void writeIni(const QString& path, const QVariantMap& values)
{
    // Opens the file by path, so the values land where the child's QSettings will look rather than
    // in this process's own scope.
    QSettings ini(path, QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        ini.setValue(it.key(), it.value());
    // Flushes before the status check, so a failed write fails the test here instead of showing up
    // as a wrong value in the child.
    ini.sync();
    QCOMPARE(ini.status(), QSettings::NoError);
}

} // namespace

ProbeHome::ProbeHome() : m_environment(QProcessEnvironment::systemEnvironment())
{
    // Cleared so that settings variables of the machine running the tests never reach the child;
    // rows add back only what they need through setVariable.
    for (const char* name : {"ENVIRONMENTNAME", "LOCATIONNAME", "USERNAME", "XDG_CONFIG_DIRS"})
        m_environment.remove(QLatin1String(name));
    m_environment.insert(QStringLiteral("HOME"), m_dir.path());
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/.config"));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), dataPath());
}

QString ProbeHome::userStorePath() const
{
    return m_dir.path() + QStringLiteral("/.config/TARVEX/Kestrane.conf");
}

QString ProbeHome::dataPath() const
{
    return m_dir.path() + QStringLiteral("/.local/share");
}

QString ProbeHome::systemDir() const
{
    return m_dir.path() + QStringLiteral("/system");
}

void ProbeHome::writeUserStore(const QVariantMap& values) const
{
    writeIni(userStorePath(), values);
}

void ProbeHome::writeSystemStore(const QVariantMap& values) const
{
    writeIni(systemDir() + QStringLiteral("/TARVEX/Kestrane.conf"), values);
}

QJsonObject ProbeHome::run(const QStringList& arguments) const
{
    QProcess probe;
    probe.setProcessEnvironment(m_environment);
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/settingsprobe"),
                QStringList{QStringLiteral("--system-dir"), systemDir()} + arguments);
    const bool finished = probe.waitForFinished(60000);
    const QByteArray errors = probe.readAllStandardError();
    // QVERIFY2 returns from the function it sits in, which cannot compile in a function returning
    // QJsonObject, so the checks run in a lambda; after a failure run still returns whatever
    // stdout parses to, an empty object when it holds no JSON.
    [&] {
        QVERIFY2(finished, "settings probe did not finish");
        QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0, errors.constData());
    }();
    return QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
}
