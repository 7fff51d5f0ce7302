#include "common/link/sessionlink.h"

#include "common/link/linkpatterns.h"
#include "common/protocol/protocolconstants.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

QString paramsKey()
{
    return QStringLiteral("params");
}

QString schemePrefix(const QString& word)
{
    return word + QStringLiteral("://");
}

// The "params" item read as Base64 and then as UTF-8.
QString decodedParams(const QUrl& url)
{
    const QString encoded = QUrlQuery(url).queryItemValue(paramsKey(), QUrl::FullyDecoded);
    return QString::fromUtf8(QByteArray::fromBase64(encoded.toLatin1()));
}

} // namespace

SessionLink::SessionLink(const QString& linkText)
{
    parse(linkText);
}

bool SessionLink::hasKnownScheme(const QString& text)
{
    return text.startsWith(schemePrefix(protocol::FENN)) || text.startsWith(schemePrefix(protocol::QEL));
}

bool SessionLink::isFennLink() const
{
    return valid && link.startsWith(schemePrefix(protocol::FENN));
}

bool SessionLink::isQelLink() const
{
    return valid && link.startsWith(schemePrefix(protocol::QEL));
}

bool SessionLink::parse(const QString& linkText)
{
    link = linkText.trimmed();
    valid = parseLink();
    return valid;
}

bool SessionLink::parseLink()
{
    if (!hasKnownScheme(link) || !linkgrammar::linkPattern().match(link).hasMatch())
        return false;

    const QUrl url(link, QUrl::TolerantMode);
    scheme = url.scheme();
    authority = url.authority();
    // Only the first label: splitting a long authority at every dot costs more than the rest of the parse.
    deviceToken = authority.left(authority.indexOf(QLatin1Char('.')));
    if (scheme.isEmpty() || authority.isEmpty() || deviceToken.isEmpty())
        return false;

    const QString params = decodedParams(url);
    if (params.isEmpty() || !linkgrammar::paramsPattern().match(params).hasMatch())
        return false;

    const QUrlQuery items(params);
    token = items.queryItemValue(QStringLiteral("token"));
    version = items.queryItemValue(QStringLiteral("version"));
    turnParams = QUrl::fromPercentEncoding(items.queryItemValue(QStringLiteral("turnParams")).toUtf8());
    osType = items.queryItemValue(QStringLiteral("os_type"));
    loxiToken = items.queryItemValue(protocol::LOXI_TOKEN);
    return true;
}

bool SessionLink::setScheme(const QString& schemeWord)
{
    // The word itself must be a scheme: "fenn://x" would pass a prefix test and
    // leave a link with two separators behind.
    if (schemeWord != protocol::FENN && schemeWord != protocol::QEL)
        return false;
    const QString prefix = schemePrefix(schemeWord);
    static const QRegularExpression currentScheme(QStringLiteral("\\A[a-zA-Z]*+://"));
    const QRegularExpressionMatch match = currentScheme.match(link);
    if (match.hasMatch())
        link.replace(0, match.capturedLength(), prefix);
    valid = parseLink();
    return valid;
}

bool SessionLink::setOsType(const QString& osTypeText)
{
    osType = osTypeText;
    return setParam(QStringLiteral("os_type"), osTypeText);
}

bool SessionLink::setParam(const QString& key, const QString& value)
{
    if (!valid)
        return false;

    QUrl url(link, QUrl::TolerantMode);
    QUrlQuery outer(url);
    QUrlQuery inner(decodedParams(url));
    inner.removeQueryItem(key);
    inner.addQueryItem(key, value);
    outer.removeQueryItem(paramsKey());
    outer.addQueryItem(paramsKey(), QString::fromLatin1(inner.toString().toUtf8().toBase64()));
    url.setQuery(outer);
    link = url.toString();
    return true;
}
