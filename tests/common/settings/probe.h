#pragma once

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

// A private home for one child process (the settings probe, the log scenario):
// its own user store, machine store, data folder and environment, so each table
// row starts from nothing.
class ProbeHome final
{
public:
    ProbeHome();
    Q_DISABLE_COPY_MOVE(ProbeHome)

    QString userStorePath() const;
    QString systemDir() const;
    QString dataPath() const;
    QProcessEnvironment environment() const { return m_environment; }
    // Keys are slash-separated settings paths.
    void writeUserStore(const QVariantMap& values) const;
    void writeSystemStore(const QVariantMap& values) const;
    void setVariable(const QString& name, const QString& value) { m_environment.insert(name, value); }

    // Runs the probe and returns its printed JSON; fails the test when it does not finish cleanly.
    QJsonObject run(const QStringList& arguments) const;

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
};
