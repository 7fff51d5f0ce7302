#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace testsupport {

// Puts a program under a given name into a folder (where the product looks for
// its log collector) and scripts it: the fake collector by default, or any
// other program (the real collector).
class FakeCollector final
{
public:
    struct Script
    {
        int exitCode = 0;
        bool zip = true;
        bool crash = false;
        int sleepMs = 0;
    };

    // folder/name: where the program is put.
    FakeCollector(const QString& folder, const QString& name);
    ~FakeCollector();
    Q_DISABLE_COPY_MOVE(FakeCollector)

    QString path() const { return m_path; }

    // Installs the fake (or program) with this script; removes earlier calls.
    void install(const Script& script);
    void install(const QString& program);
    void remove();
    void makeNotExecutable();

    // The argument lists of every run since install.
    QList<QStringList> calls() const;

private:
    void copy(const QString& program);

    QString m_path;
};

} // namespace testsupport
