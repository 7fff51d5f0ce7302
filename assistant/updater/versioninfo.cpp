/*
 * Reads the version file of the download server into a VersionInfo, compares two versions in their
 * first three numbers and protocol to rank an update's urgency, and builds an installer address
 * from a location.
 */
#include "assistant/updater/versioninfo.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QString DEFAULT_INSTALLER_PATH = QStringLiteral("/download/TarvexRemoteControl.exe");
const QString LOCATION_INSTALLER_PATH = QStringLiteral("/download/TarvexRemoteControl_%1.exe");
const QString DEFAULT_INSTALLER_LOCATION = QStringLiteral("EUC1");

// A decimal number: digits only, so that "+1", " 1" or "1e3" end the reading.
bool readDecimal(const QString& text, int& value)
{
    // An empty part, such as the middle of "1..2", ends the reading.
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

} // namespace

VersionInfo VersionInfo::parse(const QString& version)
{
    VersionInfo info;
    const QStringList numbers = version.split(QLatin1Char('.'));
    for (int i = 0; i < numbers.size() && i < int(info.parts.size()); ++i) {
        int value = 0;
        if (!readDecimal(numbers.at(i), value))
            break;
        info.parts[size_t(i)] = value;
    }
    return info;
}

VersionInfo VersionInfo::parseFile(const QString& contents)
{
    // Accepts Windows, old Mac and Unix line endings alike.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = contents.split(lineBreak);
    VersionInfo info = parse(lines.value(0).trimmed());
    info.text = lines.value(1).trimmed();
    bool ok = false;
    // A missing or non-numeric third line leaves the protocol at -1.
    const int protocol = lines.value(2).toInt(&ok);
    info.protocol = ok ? protocol : -1;
    return info;
}

QString VersionInfo::toString() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]);
}

bool VersionInfo::isNewerThan(const VersionInfo& other) const
{
    for (size_t i = 0; i < 3; ++i)
        if (parts[i] != other.parts[i])
            return parts[i] > other.parts[i];
    return false;
}

int majorityLevel(const VersionInfo& installed, const VersionInfo& remote)
{
    // Protocols are compared only when both versions state one.
    if (installed.protocol != -1 && remote.protocol != -1 && installed.protocol < remote.protocol)
        return 3;
    for (size_t i = 0; i < 3; ++i) {
        if (installed.parts[i] == remote.parts[i])
            continue;
        if (installed.parts[i] > remote.parts[i])
            return 0;
        // Examples: from 1.2.3 to 1.3.0 the first difference is at i=1, which gives 2. From 1.2.3
        // to 1.2.4 it gives 1. A lower remote number at the first difference gives 0.
        return i < 2 ? 2 : 1;
    }
    return 0;
}

QString installerUrl(const QString& downloadBaseUrl, const QString& location)
{
    // The location is matched case-sensitively and lower-cased only inside the path.
    if (location.isEmpty() || location == DEFAULT_INSTALLER_LOCATION)
        return downloadBaseUrl + DEFAULT_INSTALLER_PATH;
    return downloadBaseUrl + LOCATION_INSTALLER_PATH.arg(location.toLower());
}
