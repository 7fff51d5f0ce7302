#pragma once

#include <QString>
#include <QStringView>

// What logs and telemetry show of a secret (a token, a key, a password, a
// link's credentials): its length only, always in this one form, so that a
// reader can tell a masked value wherever it appears.
QString maskedText(QStringView secret);
