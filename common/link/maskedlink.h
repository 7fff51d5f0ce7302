#pragma once

#include <QString>

// A takeover link as logs and telemetry may show it: its query (the Base64
// "params", which carry the TURN credentials and the device's session token)
// is replaced by its length. Text without a query is returned unchanged.
QString maskedLink(const QString& linkText);
