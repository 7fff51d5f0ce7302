#pragma once

#include <QString>

#include <array>

// A program version as the download server's version file states it: four
// numbers a.b.c.d, a protocol number (-1 when unknown) and a free text.
struct VersionInfo
{
    std::array<int, 4> parts{0, 0, 0, 0};
    int protocol = -1;
    QString text;

    // Reads "a.b.c.d" from the start; the first part that is not a decimal
    // number ends the reading, and the numbers not read stay 0.
    static VersionInfo parse(const QString& version);
    // The version file: version on line 1, text on line 2, protocol on line 3.
    static VersionInfo parseFile(const QString& contents);
    QString toString() const;

    // True when this is higher than other in the first three numbers.
    bool isNewerThan(const VersionInfo& other) const;
};

// How urgent moving from installed to remote is: 3 when the protocol moved on,
// 2 for a higher major or minor number, 1 for a higher third number, else 0.
int majorityLevel(const VersionInfo& installed, const VersionInfo& remote);

// The installer's address for a location: the default installer for "EUC1" and
// for no location, the location's own installer otherwise.
QString installerUrl(const QString& downloadBaseUrl, const QString& location);
