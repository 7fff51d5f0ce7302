#include "xmpp/client/trafficlog.h"

#include "common/link/iceservers.h"
#include "common/log/maskedtext.h"

#include <QRegularExpression>
#include <QStringView>

#include <algorithm>

namespace loxixmpp {
namespace {

const QString REDACTED = QStringLiteral("[redacted]");

// The name of the element whose start tag begins at text[at] ('<'), when it is
// one whose content must not be logged; empty otherwise.
QString redactedElementAt(const QString& text, int at)
{
    // The SASL exchange: the client's proofs, and the server's challenges and
    // final signature, from which a password can be guessed offline.
    static const QString names[] = {QStringLiteral("auth"), QStringLiteral("challenge"),
                                    QStringLiteral("response"), QStringLiteral("success")};
    const QStringView rest = QStringView(text).mid(at + 1);
    for (const QString& name : names) {
        if (!rest.startsWith(name))
            continue;
        if (rest.size() == name.size())
            return name;
        const QChar after = rest.at(name.size());
        if (after == QLatin1Char('>') || after == QLatin1Char('/') || after.isSpace())
            return name;
    }
    return {};
}

bool startsWithAt(QStringView text, int at, QLatin1String prefix)
{
    return text.mid(at).startsWith(prefix);
}

int skipSpaces(QStringView text, int at)
{
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    return at;
}

// Every string of every "ice_servers" array through maskedIceServerUrl, with
// `quote` as the text's quotation mark ("\"", or "&quot;" in XML text) and
// `key` the member's name in those quotes: a STUN server's address may carry
// a password. A server cut off by the end of the text is hidden whole. The
// array ends at anything but a "," after a string; the search for the next
// array goes on from that string's start, so that no member name hides in a
// string of broken text.
QString redactIceServers(const QString& text, QLatin1String quote, QLatin1String key)
{
    const QStringView view(text);
    const int n = int(text.size());
    QString result;
    int copied = 0;
    const auto mask = [&](int start, int end, const QString& masked) {
        result += view.mid(copied, start - copied);
        result += masked;
        copied = end;
    };
    // One pass from left to right: every search starts where the last one stopped.
    int at = text.indexOf(key);
    // Servers in the other form only: shared, not copied.
    if (at < 0)
        return text;
    while (at >= 0) {
        // Without an array after it, a name's closing quote may open the next.
        int next = at + int(key.size() - quote.size());
        int i = skipSpaces(view, at + int(key.size()));
        if (i < n && text.at(i) == QLatin1Char(':'))
            i = skipSpaces(view, i + 1);
        if (i < n && text.at(i) == QLatin1Char('[')) {
            for (i = skipSpaces(view, i + 1); i < n && startsWithAt(view, i, quote);) {
                const int start = i + int(quote.size());
                int end = start;
                while (end < n && !startsWithAt(view, end, quote))
                    end += text.at(end) == QLatin1Char('\\') ? 2 : 1;
                if (end >= n) {
                    mask(start, n, maskedText(view.mid(start)));
                    i = n;
                    break;
                }
                mask(start, end, maskedIceServerUrl(text.mid(start, end - start)));
                const int after = skipSpaces(view, end + int(quote.size()));
                if (after < n && text.at(after) != QLatin1Char(','))
                    break;
                i = std::min(skipSpaces(view, after + 1), n);
            }
            next = i;
        }
        at = text.indexOf(key, next);
    }
    result += view.mid(copied);
    return result;
}

} // namespace

QString redactSaslCredentials(const QString& text)
{
    // One pass from left to right: every search starts where the last one
    // stopped, so hostile text costs linear time.
    QString result;
    int copied = 0;
    int at = text.indexOf(QLatin1Char('<'));
    while (at >= 0) {
        const QString name = redactedElementAt(text, at);
        if (name.isEmpty()) {
            at = text.indexOf(QLatin1Char('<'), at + 1);
            continue;
        }
        const int tagEnd = text.indexOf(QLatin1Char('>'), at);
        if (tagEnd < 0) {
            // A start tag cut off by the end of the text may still hold attributes
            // but no content; nothing after it needs hiding.
            break;
        }
        if (text.at(tagEnd - 1) == QLatin1Char('/')) {
            at = text.indexOf(QLatin1Char('<'), tagEnd + 1);
            continue;
        }
        const QString close = QStringLiteral("</") + name + QLatin1Char('>');
        int contentEnd = text.indexOf(close, tagEnd + 1);
        // Content cut off by the end of the text is hidden as well.
        if (contentEnd < 0)
            contentEnd = int(text.size());
        result += QStringView(text).mid(copied, tagEnd + 1 - copied);
        if (contentEnd > tagEnd + 1)
            result += REDACTED;
        copied = contentEnd;
        at = text.indexOf(QLatin1Char('<'), contentEnd + 1);
    }
    result += QStringView(text).mid(copied);
    return result;
}

QString redactCredentialFields(const QString& text)
{
    // Possessive repetitions: no backtracking, linear in the text.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral(
            R"re("(?:loxi_token|session_key|password)"\s*+:\s*+"((?:[^"\x5C]++|\x5C.?+)*+))re")),
        QRegularExpression(QStringLiteral(
            R"re(&quot;(?:loxi_token|session_key|password)&quot;\s*+:\s*+&quot;((?:[^&\x5C]++|&(?!quot;)|\x5C.?+)*+))re")),
    };
    QString result = text;
    for (const QRegularExpression& pattern : patterns) {
        QString redacted;
        int copied = 0;
        QRegularExpressionMatchIterator matches = pattern.globalMatch(result);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            redacted += QStringView(result).mid(copied, match.capturedStart(1) - copied);
            redacted += maskedText(match.capturedView(1));
            copied = match.capturedEnd(1);
        }
        redacted += QStringView(result).mid(copied);
        result = redacted;
    }
    // Most stanzas carry no servers.
    if (!result.contains(QLatin1String("ice_servers")))
        return result;
    return redactIceServers(redactIceServers(result, QLatin1String("\""), QLatin1String("\"ice_servers\"")),
                            QLatin1String("&quot;"), QLatin1String("&quot;ice_servers&quot;"));
}

QString loggableStanza(const QString& text)
{
    return redactCredentialFields(redactSaslCredentials(text));
}

} // namespace loxixmpp
