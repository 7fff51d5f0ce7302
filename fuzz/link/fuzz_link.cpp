// Feeds arbitrary text through the takeover link parser, its rewrites and the
// server-list parser. Short inputs are also checked against the grammars in
// their backtracking form, which is too slow for long ones.
#include "common/link/iceservers.h"
#include "common/link/linkpatterns.h"
#include "common/link/sessionlink.h"
#include "tests/common/link/backtrackinggrammars.h"

#include <QRegularExpression>
#include <QUrl>

#include <cstddef>
#include <cstdint>

namespace {

bool isMaskOrEmpty(const QString& password)
{
    static const QRegularExpression mask(QStringLiteral("\\A<\\d+ characters masked>\\z"));
    return password.isEmpty() || mask.match(password).hasMatch();
}

void checkAgainstBacktrackingGrammars(const QString& text)
{
    if (text.size() > 24)
        return;
    if (linkgrammar::linkPattern().match(text).hasMatch() !=
        backtrackinggrammars::link().match(text).hasMatch())
        __builtin_trap();
    if (linkgrammar::paramsPattern().match(text).hasMatch() !=
        backtrackinggrammars::params().match(text).hasMatch())
        __builtin_trap();
    if (!text.startsWith(QLatin1String("turn:")) || text.contains(QLatin1Char(',')) ||
        text.endsWith(QLatin1Char('"')))
        return;
    const QRegularExpressionMatch match = backtrackinggrammars::turn().match(text);
    QStringList urls;
    parseIceServers(urls, IceServerTurn, text);
    const QStringList expected =
        match.hasMatch() ? QStringList{QStringLiteral("turn://%1:%2@%3")
                                           .arg(match.captured(2), match.captured(3), match.captured(1))}
                         : QStringList();
    if (urls != expected)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    checkAgainstBacktrackingGrammars(text);

    QStringList urls;
    parseIceServers(urls, IceServerStun | IceServerTurn, text);
    // What logs show of the list names the same servers.
    if (maskedIceServers(IceServerStun | IceServerTurn, text).size() != urls.size())
        __builtin_trap();
    // Whatever an address reader takes for a server's password is masked,
    // for STUN and TURN entries alike: a reader that ends the user part at the
    // first "@" (QUrl), and one that ends it at the last "@" of the authority.
    for (const QString& url : maskedIceServers(IceServerStun | IceServerTurn, text)) {
        if (!isMaskOrEmpty(QUrl(url).password()))
            __builtin_trap();
        const int from = url.indexOf(QLatin1String("://")) + 3;
        int end = from;
        while (end < url.size() && !QStringLiteral("/?#").contains(url.at(end)))
            ++end;
        const QStringView authority = QStringView(url).mid(from, end - from);
        const int at = authority.lastIndexOf(QLatin1Char('@'));
        if (at < 0)
            continue;
        const int colon = authority.left(at).indexOf(QLatin1Char(':'));
        if (colon >= 0 && !isMaskOrEmpty(authority.mid(colon + 1, at - colon - 1).toString()))
            __builtin_trap();
    }

    SessionLink link(text);
    parseIceServers(urls, IceServerStun | IceServerTurn, link.turnParams);
    link.isFennLink();
    if (link.setScheme(QStringLiteral("fenn")) && link.setOsType(QStringLiteral("3")))
        SessionLink reparsed(link.link);
    link.setScheme(QStringLiteral("qel"));
    return 0;
}
