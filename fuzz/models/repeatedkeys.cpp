/*
 * Walks the text once, keeping a stack with one entry per open object or array: an object's entry
 * gathers the keys met so far, and an array's entry is empty. A quoted string counts as a key only
 * when the innermost open value is an object and the next non-space character is a colon. Its
 * decoded form is then checked against that object's keys.
 */
#include "repeatedkeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <optional>
#include <vector>

bool repeatsAKey(const QString& text)
{
    std::vector<std::optional<QSet<QString>>> open; // an object's keys, none for a list
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('{')) {
            open.emplace_back(QSet<QString>());
        } else if (c == QLatin1Char('[')) {
            open.emplace_back();
        } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
            open.pop_back();
        } else if (c == QLatin1Char('"')) {
            const int start = i;
            // A backslash skips the character after it, so an escaped quote does not end the
            // string; the text being one strict JSON value ensures a closing quote.
            for (++i; text.at(i) != QLatin1Char('"'); ++i) {
                if (text.at(i) == QLatin1Char('\\'))
                    ++i;
            }
            int next = i + 1;
            while (next < text.size() && text.at(next).isSpace())
                ++next;
            if (open.empty() || !open.back() || next == text.size() || text.at(next) != QLatin1Char(':'))
                continue;
            const QString raw = text.mid(start, i + 1 - start);
            // Wrapping the raw string as a one-item array lets Qt apply its own unescaping, so
            // keys compare as Qt sees them.
            QString key = QJsonDocument::fromJson((QLatin1Char('[') + raw + QLatin1Char(']')).toUtf8())
                              .array()
                              .at(0)
                              .toString();
            if (raw.at(1) == QChar(0xFEFF) && !raw.contains(QLatin1Char('\\')))
                key.prepend(QChar(0xFEFF));
            if (open.back()->contains(key))
                return true;
            open.back()->insert(key);
        }
    }
    return false;
}
