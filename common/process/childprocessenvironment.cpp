/*
 * Lets the program set environment variables for itself while the programs it starts get the
 * values it began with. setForThisProcessOnly sets the new value and, on its first call for a
 * name, records that name's starting value in a registry behind one mutex. childProcessEnvironment
 * copies the system environment and then, for each registered variable that still holds the value
 * set here, puts the starting value back or removes the variable.
 */
#include "common/process/childprocessenvironment.h"

#include <QHash>
#include <QMutex>
#include <QString>

namespace common::process {
namespace {

struct OwnVariable
{
    QByteArray ownValue;
    QByteArray earlierValue;
    bool wasSet = false;
};

QMutex& registryLock()
{
    static QMutex lock;
    return lock;
}

QHash<QByteArray, OwnVariable>& registry()
{
    static QHash<QByteArray, OwnVariable> variables;
    return variables;
}

// True only when the variable is set and equal to value; an unset variable never matches.
bool holds(const char* name, const QByteArray& value)
{
    return qEnvironmentVariableIsSet(name) && qgetenv(name) == value;
}

} // namespace

void setForThisProcessOnly(const char* name, const QByteArray& value)
{
    const QMutexLocker locker(&registryLock());
    auto it = registry().find(QByteArray(name));
    if (it == registry().end()) {
        // The value the process was started with, kept from the first call on.
        it = registry().insert(QByteArray(name),
                               OwnVariable{{}, qgetenv(name), qEnvironmentVariableIsSet(name)});
    }
    OwnVariable& variable = it.value();
    variable.ownValue = value.isNull() ? QByteArray("") : value;
    qputenv(name, variable.ownValue);
}

QProcessEnvironment childProcessEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QMutexLocker locker(&registryLock());
    const QHash<QByteArray, OwnVariable>& variables = registry();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        // A variable that other code has changed since the last setForThisProcessOnly call keeps
        // its current value in the copy.
        if (!holds(it.key().constData(), it->ownValue))
            continue;
        const QString name = QString::fromLocal8Bit(it.key());
        if (it->wasSet)
            environment.insert(name, QString::fromLocal8Bit(it->earlierValue));
        else
            environment.remove(name);
    }
    return environment;
}

} // namespace common::process
