#pragma once

#include <QObject>
#include <QString>

class QQmlEngine;

namespace fuzz {

// The console scripts' test object, built once per fuzzing process from the QML
// text `document` (which imports scripts from the console's script folder).
// Aborts when the document does not load: a fuzzer without its target is a
// broken build, not a finding.
QObject* scriptHarness(const char* programName, const char* document);

// Collects what the last input left in the script engine, so that a leak shows
// at the input that caused it.
void collectScriptGarbage();

// Counts the way the script took for the last input, named by `path`, as
// coverage: the script engine is built without libFuzzer's counters, so
// without this every input looks alike to the fuzzer, which then keeps only
// the shortest and mutates nothing else.
void notePath(const QString& path);

} // namespace fuzz
