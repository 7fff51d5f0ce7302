#pragma once

#include <QByteArray>
#include <QProcessEnvironment>

namespace common::process {

// Sets an environment variable that tunes this process alone (a driver switch,
// for example) and remembers the value it had before the first such call.
void setForThisProcessOnly(const char* name, const QByteArray& value);

// The environment for a program this process starts: the current one, with
// each variable set through setForThisProcessOnly back to the value it had
// before (or unset), unless something else has given it another value since.
QProcessEnvironment childProcessEnvironment();

} // namespace common::process
