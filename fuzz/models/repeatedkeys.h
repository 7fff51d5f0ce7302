#pragma once

#include <QString>

// Whether an object of the text, one JSON value by the strict grammar,
// names a key twice (keys compared as Qt compares them: decoded, but a byte
// order mark starting a key without escapes kept, which only its name drops).
// Qt 5.15 keeps the first or the last value of such a key depending on the
// other keys, so what it reads of such a text is no yardstick.
bool repeatsAKey(const QString& text);
