#include "common/link/iceservers.h"

#include "common/log/maskedtext.h"

#include <optional>
#include <vector>

namespace {

struct TurnServer
{
    QString server;
    QString user;
    QString password;
};

// Reads "turn:" server "+"? "[" user "|" password "]" at the end of the text,
// searching for the "turn:" from the left, with the groups a backtracking
// search for \s*turn:([^+]+)\+?\[([^|]+)\|([^\]]+)\]\z would give: the first
// "turn:" that leads to a match, and the longest server before its "[". Such a
// search takes cubic time on hostile text; this takes linear time by noting
// for every position the next "|" and "+", and the last "[" from which the
// rest of the text reads as user and password.
std::optional<TurnServer> matchTurnEntry(const QString& text)
{
    const int n = text.size();
    if (n < 2 || text.at(n - 1) != QLatin1Char(']'))
        return std::nullopt;

    // The password holds no "]", so it starts after the last "]" before the final one.
    const int lastInnerClose = text.lastIndexOf(QLatin1Char(']'), n - 2);

    std::vector<int> nextPipe(n + 1, -1);
    std::vector<int> nextPlus(n + 1, n);
    for (int i = n - 1; i >= 0; --i) {
        nextPipe[i] = text.at(i) == QLatin1Char('|') ? i : nextPipe[i + 1];
        nextPlus[i] = text.at(i) == QLatin1Char('+') ? i : nextPlus[i + 1];
    }
    // An opening "[" at q works when the user (up to the first "|" after q) is not
    // empty and the password (from there to the final "]") is not empty and holds no "]".
    const auto opensCredentials = [&](int q) {
        if (q >= n || text.at(q) != QLatin1Char('['))
            return false;
        const int pipe = nextPipe[q + 1];
        return pipe >= q + 2 && pipe > lastInnerClose && pipe <= n - 3;
    };
    std::vector<int> lastOpening(n, -1);
    for (int i = 0; i < n; ++i)
        lastOpening[i] = opensCredentials(i) ? i : (i > 0 ? lastOpening[i - 1] : -1);

    const QString prefix = QStringLiteral("turn:");
    for (int start = text.indexOf(prefix); start >= 0; start = text.indexOf(prefix, start + 1)) {
        const int serverStart = start + prefix.size();
        // The server holds no "+": it ends at the next "+" at the latest.
        const int plus = nextPlus[serverStart];
        if (plus == serverStart)
            continue;
        int serverEnd = -1;
        int opening = -1;
        if (plus < n && opensCredentials(plus + 1)) {
            serverEnd = plus;
            opening = plus + 1;
        } else if (lastOpening[plus - 1] > serverStart) {
            serverEnd = lastOpening[plus - 1];
            opening = serverEnd;
        } else {
            continue;
        }
        const int pipe = nextPipe[opening + 1];
        return TurnServer{text.mid(serverStart, serverEnd - serverStart),
                          text.mid(opening + 1, pipe - opening - 1), text.mid(pipe + 1, n - 2 - pipe)};
    }
    return std::nullopt;
}

} // namespace

bool parseIceServers(QStringList& urls, int kinds, const QString& servers)
{
    if (servers.isEmpty())
        return false;

    const QString stunPrefix = QStringLiteral("stun:");
    const QString turnPrefix = QStringLiteral("turn:");
    const QString turnsPrefix = QStringLiteral("turns:");
    const QStringList parts = servers.split(QLatin1Char(','));
    for (QString part : parts) {
        if (part.startsWith(QLatin1Char('"')))
            part.remove(0, 1);
        if (part.endsWith(QLatin1Char('"')))
            part.chop(1);

        if ((kinds & IceServerStun) && part.startsWith(stunPrefix)) {
            const QString address = part.mid(stunPrefix.size());
            urls.append(QStringLiteral("stun://") + address);
            continue;
        }
        if (!(kinds & IceServerTurn))
            continue;
        const bool turn = part.startsWith(turnPrefix);
        if (!turn && !part.startsWith(turnsPrefix))
            continue;
        // A "turns:" entry reads like a "turn:" entry after its prefix.
        const auto entry = matchTurnEntry(turn ? part : turnPrefix + part.mid(turnsPrefix.size()));
        if (entry) {
            urls.append(QStringLiteral("%1://%2:%3@%4")
                            .arg(turn ? QStringLiteral("turn") : QStringLiteral("turns"), entry->user,
                                 entry->password, entry->server));
        }
    }
    return true;
}

QString maskedIceServerUrl(const QString& url)
{
    // After "scheme://" the user name comes first. Without the "//" the first
    // ":" may end the scheme or the user name, so the mask starts there.
    const int scheme = url.indexOf(QLatin1Char(':'));
    if (scheme < 0)
        return url;
    const int from = QStringView(url).mid(scheme).startsWith(QLatin1String("://")) ? scheme + 3 : 0;
    const int colon = url.indexOf(QLatin1Char(':'), from);
    const int at = url.lastIndexOf(QLatin1Char('@'));
    if (colon < 0 || colon > at)
        return url;
    return url.left(colon + 1) + maskedText(QStringView(url).mid(colon + 1, at - colon - 1)) + url.mid(at);
}

QStringList maskedIceServers(int kinds, const QString& servers)
{
    QStringList urls;
    parseIceServers(urls, kinds, servers);
    for (QString& url : urls)
        url = maskedIceServerUrl(url);
    return urls;
}
