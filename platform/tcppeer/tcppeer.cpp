#include "platform/tcppeer/tcppeer.h"

#include <QFile>

#include <array>
#include <cstring>
#include <functional>

namespace platform::tcppeer {
namespace {

// The kernel prints an address as the words of its network-order bytes, each
// read in the machine's own order and written as eight hex digits, then ':'
// and the port as four hex digits.
QByteArray kernelText(const quint8* bytes, int size, quint16 port)
{
    QByteArray text;
    for (int at = 0; at < size; at += 4) {
        quint32 word = 0;
        std::memcpy(&word, bytes + at, sizeof word);
        text += QByteArray::number(word, 16).rightJustified(8, '0');
    }
    text += ':' + QByteArray::number(port, 16).rightJustified(4, '0');
    return text.toUpper();
}

// The texts an endpoint may appear as: an IPv4 address in the IPv4 table and,
// mapped, in the IPv6 table (sockets listening on both families).
std::array<QByteArray, 2> kernelTexts(const Endpoint& endpoint)
{
    bool isIpv4 = false;
    const quint32 ipv4 = endpoint.address.toIPv4Address(&isIpv4);
    Q_IPV6ADDR ipv6 = endpoint.address.toIPv6Address();
    if (!isIpv4)
        return {kernelText(ipv6.c, 16, endpoint.port), QByteArray()};
    const quint8 networkOrder[4] = {quint8(ipv4 >> 24), quint8(ipv4 >> 16), quint8(ipv4 >> 8), quint8(ipv4)};
    std::memset(ipv6.c, 0, 10);
    ipv6.c[10] = ipv6.c[11] = 0xFF;
    std::memcpy(ipv6.c + 12, networkOrder, 4);
    return {kernelText(networkOrder, 4, endpoint.port), kernelText(ipv6.c, 16, endpoint.port)};
}

struct Field
{
    const char* data = nullptr;
    int size = 0;

    bool operator==(const QByteArray& text) const
    {
        return size == text.size() && size > 0 && std::memcmp(data, text.constData(), size_t(size)) == 0;
    }
};

bool isOneOf(const Field& field, const std::array<QByteArray, 2>& texts)
{
    return field == texts[0] || field == texts[1];
}

std::optional<uint> parseUid(const Field& field)
{
    if (field.size == 0 || field.size > 10)
        return std::nullopt;
    quint64 value = 0;
    for (int i = 0; i < field.size; ++i) {
        const char c = field.data[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + quint64(c - '0');
    }
    if (value > 0xFFFFFFFFu)
        return std::nullopt;
    return uint(value);
}

// Fields of a row: "sl local remote st tx:rx tr:when retrnsmt uid ...".
constexpr int LOCAL_FIELD = 1;
constexpr int REMOTE_FIELD = 2;
constexpr int UID_FIELD = 7;
using Row = std::array<Field, UID_FIELD + 1>;

// Calls visit with the fields of each row that has them all, until it returns a uid.
template<typename Visit>
std::optional<uint> findInRows(const QByteArray& table, Visit visit)
{
    const char* const data = table.constData();
    const int size = table.size();
    int lineStart = 0;
    while (lineStart < size) {
        const auto* newline =
            static_cast<const char*>(std::memchr(data + lineStart, '\n', size_t(size - lineStart)));
        const int lineEnd = newline ? int(newline - data) : size;
        Row fields;
        int field = 0;
        int at = lineStart;
        while (field <= UID_FIELD && at < lineEnd) {
            while (at < lineEnd && (data[at] == ' ' || data[at] == '\t'))
                ++at;
            const int start = at;
            while (at < lineEnd && data[at] != ' ' && data[at] != '\t')
                ++at;
            if (at > start)
                fields[size_t(field++)] = {data + start, at - start};
        }
        if (field > UID_FIELD) {
            if (const auto uid = visit(fields))
                return uid;
        }
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

std::optional<uint> readTables(const std::function<std::optional<uint>(const QByteArray&)>& read)
{
    static const char* const tables[] = {"/proc/net/tcp", "/proc/net/tcp6"};
    for (const char* path : tables) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The file's size reads as 0: read until the end.
        if (const auto uid = read(file.readAll()))
            return uid;
    }
    return std::nullopt;
}

} // namespace

std::optional<uint> socketOwner(const QByteArray& table, const Endpoint& local, const Endpoint& remote)
{
    const auto localTexts = kernelTexts(local);
    const auto remoteTexts = kernelTexts(remote);
    return findInRows(table, [&](const Row& fields) -> std::optional<uint> {
        if (!isOneOf(fields[LOCAL_FIELD], localTexts) || !isOneOf(fields[REMOTE_FIELD], remoteTexts))
            return std::nullopt;
        return parseUid(fields[UID_FIELD]);
    });
}

std::optional<uint> loopbackPeerUid(const Endpoint& peer, const Endpoint& self)
{
    return readTables([&](const QByteArray& table) { return socketOwner(table, peer, self); });
}

} // namespace platform::tcppeer
