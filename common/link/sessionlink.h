#pragma once

#include <QString>

// A parsed takeover link: "fenn://" or "qel://", a user part that begins with
// the device token, "@", a host, and a Base64 "params" query item carrying
// token, version, turnParams, os_type and loxi_token.
struct SessionLink
{
    SessionLink() = default;
    // Trims the text and parses it; valid holds the result.
    explicit SessionLink(const QString& linkText);

    // True when the text starts with "fenn://" or "qel://" (case-sensitive).
    static bool hasKnownScheme(const QString& text);

    // Takes the trimmed text as the link and parses it; stores and returns the
    // validity. A failed parse keeps whatever fields the steps before the failure
    // (or an earlier parse) had set.
    bool parse(const QString& linkText);

    bool isFennLink() const;
    bool isQelLink() const;

    // Rewrites the scheme (a word such as "fenn") and parses again.
    bool setScheme(const QString& schemeWord);
    bool setOsType(const QString& osTypeText);
    // Rewrites one item inside "params"; the parsed fields are not refreshed.
    bool setParam(const QString& key, const QString& value);

    QString link;
    QString loxiToken;
    QString scheme;
    QString authority;
    QString token;
    QString deviceToken;
    QString turnParams;
    QString version;
    QString osType;
    bool valid = false;

private:
    bool parseLink();
};
