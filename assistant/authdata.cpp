/*
 * Parses the console's stored login JSON into an AuthData object. fromJson overwrites every field
 * at once, so a key that is missing or has the wrong type resets its field to the default: empty
 * text, false or 0. The helpers accept only whole JSON numbers that fit an int; any other number
 * becomes 0, except that a user id given as a string stays text.
 */
#include "assistant/authdata.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// The integer a JSON number holds, when it holds one that fits an int.
bool wholeNumber(const QJsonValue& value, int& number)
{
    // QJsonValue keeps every JSON number as a double, so a string such as "5" is refused here.
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // 3.0 passes; 3.5 fails the trunc test and 3e10 is above the int maximum. NaN fails too,
    // because trunc(NaN) never equals NaN.
    if (std::trunc(d) != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return false;
    number = int(d);
    return true;
}

QString userIdText(const QJsonValue& value)
{
    // A string id is kept as it is. Any other non-number becomes an empty string through toString.
    if (!value.isDouble())
        return value.toString();
    int number = 0;
    // 42.0 gives "42"; 42.5, or a number outside the int range, gives "0".
    return QString::number(wholeNumber(value, number) ? number : 0);
}

int integerOrZero(const QJsonValue& value)
{
    int number = 0;
    return wholeNumber(value, number) ? number : 0;
}

} // namespace

AuthData::AuthData(const QByteArray& json)
{
    fromJson(json);
}

void AuthData::fromJson(const QByteArray& json)
{
    // Text that is not valid JSON, or a top-level array, yields an empty object, so every field
    // below takes its default.
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    m_accountName = object.value(QLatin1String("accountName")).toString();
    m_autoLoginEnabled = object.value(QLatin1String("autoLoginEnabled")).toBool();
    m_isLoggedIn = object.value(QLatin1String("isLoggedIn")).toBool();
    m_ssoToken = object.value(QLatin1String("ssoToken")).toString();
    m_mspSubDomain = object.value(QLatin1String("mspSubDomain")).toString();
    m_morvaDomain = object.value(QLatin1String("morvaDomain")).toString();
    m_zeloDomain = object.value(QLatin1String("zeloDomain")).toString();
    m_companySubDomain = object.value(QLatin1String("companySubDomain")).toString();
    m_displayName = object.value(QLatin1String("displayName")).toString();
    m_userId = userIdText(object.value(QLatin1String("userId")));
    m_morvaId = integerOrZero(object.value(QLatin1String("morvaId")));
    // The number is cast straight to AuthMode: 1 gives Zelo, 2 gives Morva, and a missing or
    // fractional value gives None.
    m_authMode = AuthMode(integerOrZero(object.value(QLatin1String("authMode"))));
}
