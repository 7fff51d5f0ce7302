/*
 * Places a program at folder/name and manages two side files next to it: a ".script" JSON file
 * that the fake program reads for its behaviour, and a ".calls" file to which each run appends its
 * arguments as one JSON array line. install() copies the program in, calls() reads that log back,
 * and the destructor removes all three files.
 */
#include "tests/support/fakecollector.h"

#include <QFile>
#include <QJsonDocument>

namespace testsupport {

FakeCollector::FakeCollector(const QString& folder, const QString& name) : m_path(folder + QLatin1Char('/') + name)
{
}

FakeCollector::~FakeCollector()
{
    remove();
}

void FakeCollector::copy(const QString& program)
{
    // Clearing first also drops an old .script and .calls, so calls() shows only runs since this
    // install, and QFile::copy, which will not overwrite an existing file, can succeed.
    remove();
    if (!QFile::copy(program, m_path))
        qFatal("cannot copy %s to %s", qPrintable(program), qPrintable(m_path));
    // Owner-only rights, with execute, so that the product can run the copy.
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void FakeCollector::install(const Script& script)
{
    copy(QStringLiteral(KESTRANE_FAKE_COLLECTOR));
    QFile file(m_path + QStringLiteral(".script"));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(file.fileName()));
    file.write(QJsonDocument(QJsonObject{{"exitCode", script.exitCode},
                                         {"zip", script.zip},
                                         {"crash", script.crash},
                                         {"sleepMs", script.sleepMs}})
                   .toJson());
}

void FakeCollector::install(const QString& program)
{
    copy(program);
}

void FakeCollector::remove()
{
    QFile::remove(m_path);
    QFile::remove(m_path + QStringLiteral(".script"));
    QFile::remove(m_path + QStringLiteral(".calls"));
}

void FakeCollector::makeNotExecutable()
{
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
}

QList<QStringList> FakeCollector::calls() const
{
    QList<QStringList> calls;
    QFile file(m_path + QStringLiteral(".calls"));
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    // A missing file gives an empty list. Blank lines are skipped, but a line that is not a JSON
    // array still counts as a call, with an empty argument list.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        QStringList arguments;
        const QJsonArray array = QJsonDocument::fromJson(line).array();
        for (const QJsonValue& value : array)
            arguments.append(value.toString());
        calls.append(arguments);
    }
    return calls;
}

} // namespace testsupport
