#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace common::network {

// Host names (exact, or "*.suffix" for every name under suffix) sent to a
// port on 127.0.0.1. Written as "name=port" entries joined by ","; names
// compare without regard to case.
class HostMap final
{
public:
    struct Entry
    {
        QString pattern; // lower case; "*.suffix" or an exact name
        quint16 port = 0;
    };

    struct Parsed;
    // Keeps the well-formed entries; each entry it cannot read is named in the problems.
    static Parsed parse(const QString& text);

    bool isEmpty() const { return m_entries.isEmpty(); }
    const QVector<Entry>& entries() const { return m_entries; }
    // The loopback port for host, or 0 when the map does not name it. An exact
    // entry wins over a wildcard; of two wildcards the longer suffix wins.
    quint16 portFor(const QString& host) const;

private:
    QVector<Entry> m_entries;
};

struct HostMap::Parsed
{
    HostMap map;
    QStringList problems;
};

} // namespace common::network
