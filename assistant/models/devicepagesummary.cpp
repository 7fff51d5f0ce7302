#include "assistant/models/devicepagesummary.h"

#include <QString>

namespace {

// Where a value sits in the page, for the few values the summary reads.
enum class Place
{
    Other,
    Page,
    Data,
    Pagination,
    ItemCount,
};

class Scanner
{
public:
    explicit Scanner(QStringView text) : m_at(text.begin()), m_end(text.end()) {}

    std::optional<DevicePageSummary> page()
    {
        skipSpace();
        if (m_at == m_end || *m_at != u'{' || !value(Place::Page))
            return std::nullopt;
        skipSpace();
        if (m_at != m_end)
            return std::nullopt;
        return m_summary;
    }

private:
    bool value(Place place)
    {
        if (place == Place::Data)
            m_summary.records = -1;
        else if (place == Place::Pagination || place == Place::ItemCount)
            m_summary.itemCount.reset();
        if (m_at == m_end)
            return false;
        switch (m_at->unicode()) {
        case u'{':
            return object(place);
        case u'[':
            return array(place);
        case u'"': {
            bool escaped = false;
            return string(escaped).has_value();
        }
        case u't':
            return literal(u"true");
        case u'f':
            return literal(u"false");
        case u'n':
            return literal(u"null");
        default:
            return number(place);
        }
    }

    bool object(Place place)
    {
        return container(u'}', [this, place] { return member(place); });
    }

    bool array(Place place)
    {
        int count = 0;
        if (!container(u']', [this, &count] {
                ++count;
                return value(Place::Other);
            }))
            return false;
        if (place == Place::Data)
            m_summary.records = count;
        return true;
    }

    // The members of an object or the elements of a list, each read by item,
    // up to the closing character.
    template <typename Item> bool container(char16_t close, Item item)
    {
        if (++m_depth > DevicePageSummary::MAX_DEPTH)
            return false;
        ++m_at;
        skipSpace();
        if (m_at == m_end || *m_at != close) {
            for (;;) {
                skipSpace();
                if (!item())
                    return false;
                skipSpace();
                if (m_at == m_end)
                    return false;
                if (*m_at == close)
                    break;
                if (*m_at != u',')
                    return false;
                ++m_at;
            }
        }
        ++m_at;
        --m_depth;
        return true;
    }

    bool member(Place parent)
    {
        if (m_at == m_end || *m_at != u'"')
            return false;
        bool escaped = false;
        const std::optional<QStringView> key = string(escaped);
        if (!key)
            return false;
        skipSpace();
        if (m_at == m_end || *m_at != u':')
            return false;
        ++m_at;
        skipSpace();
        return value(place(parent, *key, escaped));
    }

    static Place place(Place parent, QStringView key, bool escaped)
    {
        const QString decoded = escaped ? unescaped(key) : QString();
        const QStringView name = escaped ? QStringView(decoded) : key;
        if (parent == Place::Page && name == u"data")
            return Place::Data;
        if (parent == Place::Page && name == u"pagination")
            return Place::Pagination;
        if (parent == Place::Pagination && name == u"itemCount")
            return Place::ItemCount;
        return Place::Other;
    }

    // The text between the quotes, escapes unresolved; none when it is not a
    // string by the grammar.
    std::optional<QStringView> string(bool& escaped)
    {
        const QChar* const begin = ++m_at;
        while (m_at != m_end) {
            const char16_t c = m_at->unicode();
            if (c == u'"') {
                const QStringView text(begin, m_at);
                ++m_at;
                return text;
            }
            if (c < 0x20)
                return std::nullopt;
            if (c == u'\\') {
                escaped = true;
                if (++m_at == m_end)
                    return std::nullopt;
                const char16_t e = m_at->unicode();
                if (e == u'u') {
                    for (int i = 0; i < 4; ++i) {
                        if (++m_at == m_end || hexValue(m_at->unicode()) < 0)
                            return std::nullopt;
                    }
                } else if (e != u'"' && e != u'\\' && e != u'/' && e != u'b' && e != u'f' && e != u'n' &&
                           e != u'r' && e != u't') {
                    return std::nullopt;
                }
            }
            ++m_at;
        }
        return std::nullopt;
    }

    // A key already checked by string().
    static QString unescaped(QStringView raw)
    {
        QString text;
        text.reserve(raw.size());
        for (auto it = raw.begin(); it != raw.end(); ++it) {
            if (*it != u'\\') {
                text.append(*it);
                continue;
            }
            ++it;
            if (*it == u'u') {
                char16_t code = 0;
                for (int i = 0; i < 4; ++i)
                    code = char16_t(code * 16 + hexValue((++it)->unicode()));
                text.append(QChar(code));
                continue;
            }
            // \" \\ \/ stand for themselves.
            const qsizetype named = QStringView(u"bfnrt").indexOf(*it);
            text.append(named < 0 ? *it : QChar(u"\b\f\n\r\t"[named]));
        }
        return text;
    }

    static int hexValue(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }

    bool literal(QStringView word)
    {
        if (m_end - m_at < word.size() || QStringView(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    bool number(Place place)
    {
        const QChar* const begin = m_at;
        if (m_at != m_end && *m_at == u'-')
            ++m_at;
        if (m_at == m_end || !isDigit(*m_at))
            return false;
        if (*m_at == u'0')
            ++m_at;
        else
            skipDigits();
        if (m_at != m_end && *m_at == u'.') {
            ++m_at;
            if (m_at == m_end || !isDigit(*m_at))
                return false;
            skipDigits();
        }
        bool exponent = false;
        if (m_at != m_end && (*m_at == u'e' || *m_at == u'E')) {
            exponent = true;
            ++m_at;
            if (m_at != m_end && (*m_at == u'+' || *m_at == u'-'))
                ++m_at;
            if (m_at == m_end || !isDigit(*m_at))
                return false;
            skipDigits();
        }
        // Only a number with an exponent or hundreds of digits can be out of
        // a double's range, which the list's parser refuses.
        if (place != Place::ItemCount && !exponent && m_at - begin < 300)
            return true;
        bool ok = false;
        const double number = QString::fromRawData(begin, int(m_at - begin)).toDouble(&ok);
        if (!ok)
            return false;
        if (place == Place::ItemCount)
            m_summary.itemCount = number;
        return true;
    }

    static bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

    void skipDigits()
    {
        while (m_at != m_end && isDigit(*m_at))
            ++m_at;
    }

    void skipSpace()
    {
        while (m_at != m_end && (*m_at == u' ' || *m_at == u'\t' || *m_at == u'\n' || *m_at == u'\r'))
            ++m_at;
    }

    const QChar* m_at;
    const QChar* const m_end;
    int m_depth = 0;
    DevicePageSummary m_summary;
};

} // namespace

std::optional<DevicePageSummary> DevicePageSummary::read(QStringView text)
{
    return Scanner(text).page();
}
