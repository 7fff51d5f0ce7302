/*
 * Parses a comma-separated host map into lower-case entries and finds the loopback port for a host
 * name. parse judges each item on its own, so a bad item only adds a problem line while the rest
 * still load.
 */
#include "common/network/hostmap.h"

#include <QRegularExpression>

namespace common::network {

namespace {

const QRegularExpression& namePattern()
{
    // Labels of letters, digits and inner hyphens, joined by dots, optionally after "*.".
    static const QRegularExpression pattern(
        QStringLiteral("^(\\*\\.)?[a-z0-9]+(-[a-z0-9]+)*(\\.[a-z0-9]+(-[a-z0-9]+)*)*$"));
    return pattern;
}

constexpr int maxNameLength = 253;

} // namespace

HostMap::Parsed HostMap::parse(const QString& text)
{
    Parsed result;
    const QStringList items = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& item : items) {
        const int equals = item.indexOf(QLatin1Char('='));
        // Without "=", left(-1) returns the whole item, and the check below reports it as not a
        // host name.
        const QString name = item.left(equals).trimmed().toLower();
        const QString portText = equals < 0 ? QString() : item.mid(equals + 1).trimmed();
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        // Name problems are reported before port problems, each quoting at most 80 characters;
        // "a.b=0" and "a.b=70000" are port problems.
        if (equals < 0 || name.size() > maxNameLength || !namePattern().match(name).hasMatch()) {
            result.problems << QStringLiteral("not a host name: \"%1\"").arg(item.left(80));
        } else if (!ok || port == 0 || port > 65535) {
            result.problems << QStringLiteral("not a port: \"%1\"").arg(item.left(80));
        } else {
            result.map.m_entries.append({name, static_cast<quint16>(port)});
        }
    }
    return result;
}

quint16 HostMap::portFor(const QString& host) const
{
    const QString name = host.toLower();
    quint16 port = 0;
    int bestSuffix = -1;
    for (const Entry& entry : m_entries) {
        // An exact match returns at once, even when a matching wildcard came earlier.
        if (entry.pattern == name)
            return entry.port;
        if (entry.pattern.startsWith(QLatin1String("*."))) {
            const QStringRef suffix = entry.pattern.midRef(1); // ".suffix"
            // At least one character must come before the suffix: "*.example.com" matches
            // "a.example.com" but not "example.com"; of equal suffix lengths the earlier entry
            // wins.
            if (name.size() > suffix.size() && name.endsWith(suffix) && suffix.size() > bestSuffix) {
                bestSuffix = suffix.size();
                port = entry.port;
            }
        }
    }
    return port;
}

} // namespace common::network
