/*
 * Checks a device-list page by the strict JSON grammar and, in the same pass, fills a
 * DevicePageSummary and, when given a DevicePage, its devices and info tokens. value() dispatches
 * on each value's first character to object, array, string, literal or number, all of which
 * advance the one cursor m_at. member() maps each key through place() to where it stands in the
 * page and which device field it fills, and begin() resets that place before its value is read.
 * Scalars reach assign(), which converts them as QJsonValue does for DeviceInfo::fromJson. Without
 * a page only the summary is kept, and any grammar error aborts the whole read.
 */
#include "assistant/models/devicepagescanner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

// -1 marks a non-hex character, which string() refuses and decoded() therefore never meets.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// U+FEFF, the byte order mark.
const QChar byteOrderMark(0xFEFF);

// Qt reads a string without escapes as UTF-8, which drops one byte order mark
// at its start; a string with an escape keeps it.
QStringView unmarked(QStringView raw, bool escaped)
{
    // A raw mark followed by ab gives ab; in a string with an escape anywhere in it, the mark
    // stays.
    return !escaped && raw.startsWith(byteOrderMark) ? raw.mid(1) : raw;
}

// The text of a string already checked by the grammar, as Qt's parser gives
// it from the page's UTF-8: escapes resolved (an escaped lone surrogate kept),
// a lone surrogate written as it is turned into '?' by the encoding, and the
// mark unmarked() drops left out.
QString decoded(QStringView raw, bool escaped)
{
    raw = unmarked(raw, escaped);
    // Without escapes or surrogates the text is copied as it stands.
    bool plain = !escaped;
    for (auto it = raw.begin(); plain && it != raw.end(); ++it)
        plain = !it->isSurrogate();
    if (plain)
        return raw.toString();

    QString text;
    text.reserve(raw.size());
    for (auto it = raw.begin(); it != raw.end(); ++it) {
        // A valid surrogate pair is copied as its two units.
        if (it->isHighSurrogate() && it + 1 != raw.end() && (it + 1)->isLowSurrogate()) {
            text.append(*it);
            text.append(*++it);
            continue;
        }
        // A lone surrogate written as it is becomes '?', as encoding it in UTF-8 would give.
        if (it->isSurrogate()) {
            text.append(QLatin1Char('?'));
            continue;
        }
        if (*it != u'\\') {
            text.append(*it);
            continue;
        }
        // The grammar guarantees a character after the backslash.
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

// A number already checked by the grammar. Short whole numbers, the usual
// ids and types, are read without a conversion of the text.
double numberOf(QStringView raw)
{
    // Up to 15 digits stay below 2^53, so the accumulated double is exact: -42 gives 42, then -42.
    const bool negative = raw.startsWith(u'-');
    const QStringView digits = negative ? raw.mid(1) : raw;
    if (digits.size() <= 15) {
        double whole = 0;
        bool plain = true;
        for (QChar c : digits) {
            // A point or an exponent ends the fast path.
            if (!isDigit(c)) {
                plain = false;
                break;
            }
            whole = whole * 10 + (c.unicode() - u'0');
        }
        if (plain)
            return negative ? -whole : whole;
    }
    // The whole text, sign included, is converted without a copy.
    return QString::fromRawData(raw.data(), int(raw.size())).toDouble();
}

// A value already checked by the grammar, through Qt's parser: for the rare
// value that is read as it is.
QJsonValue parsedValue(QStringView raw)
{
    // Wrapped in brackets because QJsonDocument parses only an object or an array; the grammar was
    // checked, so element 0 is the value.
    const QString list = QLatin1Char('[') + raw.toString() + QLatin1Char(']');
    return QJsonDocument::fromJson(list.toUtf8()).array().at(0);
}

} // namespace

// Summary only: no page and no copy of the text, so the text must outlive the scanner.
DevicePageScanner::DevicePageScanner(QStringView text)
    : m_begin(text.begin()), m_at(text.begin()), m_end(text.end()), m_page(nullptr)
{}

// The text is kept in m_source and the cursors point into it, so keepText can hand that same text
// to the devices.
DevicePageScanner::DevicePageScanner(const QString& text, DevicePage& page)
    : m_source(text), m_begin(m_source.begin()), m_at(m_begin), m_end(m_source.end()), m_page(&page)
{}

std::optional<DevicePageSummary> DevicePageScanner::read()
{
    // Qt's parser skips a byte order mark.
    if (m_at != m_end && *m_at == byteOrderMark)
        ++m_at;
    skipSpace();
    // The page must be an object.
    if (m_at == m_end || *m_at != u'{' || !value(Place::Page))
        return std::nullopt;
    skipSpace();
    // Anything but whitespace after the object refuses the page.
    if (m_at != m_end)
        return std::nullopt;
    return m_summary;
}

void DevicePageScanner::begin(Place place)
{
    switch (place) {
    case Place::Data:
        // records stays -1 unless the value turns out to be an array; a second data key starts
        // over, so the last one counts.
        m_summary.records = -1;
        m_summary.readable = 0;
        if (m_page)
            m_page->devices.clear();
        break;
    case Place::Pagination:
    case Place::ItemCount:
        // A pagination without itemCount, or an itemCount that is not a number, leaves none.
        m_summary.itemCount.reset();
        break;
    case Place::Info:
        // Reached only with a page, since place() routes info only then.
        m_page->info.clear();
        break;
    case Place::Device: {
        // Whether this device has a usable token, set by its mdm_token.
        m_token = false;
        if (!m_page)
            break;
        // What DeviceInfo::fromJson makes of an empty object.
        m_page->devices.resize(m_page->devices.size() + 1);
        DeviceInfo& blank = device();
        // The header gives -1 for these ids; fromJson gives 0.
        blank.id = blank.idOwner = blank.owner.id = blank.company.id = 0;
        break;
    }
    case Place::Owner:
        // Reset so a repeated owner key, or an owner that is not an object, leaves what fromJson
        // gives: an empty owner with id 0.
        device().owner = {};
        device().owner.id = 0;
        break;
    case Place::Company:
        // As for the owner: the last company key counts, and a non-object gives id 0.
        device().company = {};
        device().company.id = 0;
        break;
    default:
        break;
    }
}

// The device's object as it stands in the page; an element that is not an
// object stands for an empty one.
void DevicePageScanner::keepText(const QChar* start)
{
    DeviceInfo& target = device();
    // start is the element's first character and m_at is just past its end; an object is shared as
    // offset and length within m_source, and objectCompact stays false, so deviceInfoJson compacts
    // it again.
    if (*start == u'{') {
        target.objectSource = m_source;
        target.objectFrom = start - m_begin;
        target.objectLength = m_at - start;
    } else {
        // objectFrom stays 0 from the blank device.
        target.objectSource = QStringLiteral("{}");
        target.objectLength = target.objectSource.size();
    }
}

DeviceInfo& DevicePageScanner::device()
{
    // The device begin(Place::Device) appended last; valid only with a page.
    return m_page->devices.last();
}

bool DevicePageScanner::value(Place place, Field field)
{
    // begin runs for every value, so a place is reset even when its value turns out to be of the
    // wrong kind.
    begin(place);
    if (m_at == m_end)
        return false;
    // Kept for the raw text of scalars and for keepText.
    const QChar* const start = m_at;
    Scalar scalar;
    switch (m_at->unicode()) {
    case u'{':
        if (!object(place))
            return false;
        break;
    case u'[':
        if (!array(place))
            return false;
        break;
    case u'"': {
        const std::optional<QStringView> text = string(scalar.escaped);
        if (!text)
            return false;
        scalar.kind = Scalar::String;
        scalar.raw = *text;
        break;
    }
    case u't':
        if (!literal(u"true"))
            return false;
        scalar.kind = Scalar::True;
        break;
    case u'f':
        if (!literal(u"false"))
            return false;
        scalar.kind = Scalar::False;
        break;
    case u'n':
        if (!literal(u"null"))
            return false;
        scalar.kind = Scalar::Null;
        break;
    // Anything else must be a number; number() refuses a first character that is neither a minus
    // nor a digit.
    default:
        if (!number(place))
            return false;
        scalar.kind = Scalar::Number;
        break;
    }
    if (scalar.kind != Scalar::String)
        scalar.raw = QStringView(start, m_at);

    if (place == Place::Field)
        assign(field, scalar);
    else if (place == Place::InfoItem && scalar.kind == Scalar::String)
        m_page->info.append(decoded(scalar.raw, scalar.escaped));
    else if (place == Place::Device && m_page)
        keepText(start);
    // Counted in both modes; the device's last mdm_token decides.
    if (place == Place::Device && m_token)
        ++m_summary.readable;
    return true;
}

void DevicePageScanner::assign(Field field, const Scalar& scalar)
{
    // Done before the page check, so summary-only reads count tokens too; a token that is only a
    // byte order mark counts as empty.
    if (field == Field::Token)
        m_token = scalar.kind == Scalar::String && !unmarked(scalar.raw, scalar.escaped).isEmpty();
    if (!m_page)
        return;
    // Non-strings give an empty text, as QJsonValue::toString does.
    const auto text = [&scalar] {
        return scalar.kind == Scalar::String ? decoded(scalar.raw, scalar.escaped) : QString();
    };
    // The conversions of QJsonValue, which DeviceInfo::fromJson reads with.
    const auto whole = [&scalar] {
        // toInt(0) gives 0 for a non-integral or out-of-range number: 3 gives 3, 3.5 gives 0, and
        // the string "3" gives 0.
        return scalar.kind == Scalar::Number ? QJsonValue(numberOf(scalar.raw)).toInt(0) : 0;
    };
    // Only the true literal is true, as with toBool(false).
    const bool truth = scalar.kind == Scalar::True;
    DeviceInfo& target = device();
    switch (field) {
    case Field::None:
        break;
    case Field::Id:
        target.id = whole();
        break;
    case Field::IdOwner:
        target.idOwner = whole();
        break;
    case Field::Name:
        target.name = text();
        break;
    case Field::OsType:
        // osTypeOf sees the same kind of value fromJson would pass, so null reads as 0 silently
        // while true or an object reads as 0 with the warning.
        if (scalar.kind == Scalar::Number)
            target.osType = DeviceInfo::osTypeOf(QJsonValue(numberOf(scalar.raw)));
        else if (scalar.kind == Scalar::String)
            target.osType = DeviceInfo::osTypeOf(QJsonValue(text()));
        else
            target.osType = DeviceInfo::osTypeOf(parsedValue(scalar.raw));
        break;
    case Field::Token:
        target.mdmToken = text();
        break;
    case Field::LockType:
        target.lockType = whole();
        break;
    case Field::TakeoverEnable:
        target.takeoverEnable = truth;
        break;
    case Field::NewTakeover:
        target.isSupportNewQelTakeover = truth;
        break;
    case Field::FriendlyName:
        target.friendlyName = text();
        break;
    case Field::AgentVersion:
        target.agentVersion = text();
        break;
    case Field::Login:
        target.loginOnXmpp = text();
        break;
    case Field::OwnerId:
        target.owner.id = whole();
        break;
    case Field::OwnerUsername:
        // Owner and company texts repeat across a page's devices, so their decoded copies are
        // shared.
        target.owner.username = sharedText(scalar);
        break;
    case Field::OwnerEmail:
        target.owner.email = sharedText(scalar);
        break;
    case Field::CompanyId:
        target.company.id = whole();
        break;
    case Field::CompanyName:
        target.company.name = sharedText(scalar);
        break;
    case Field::CompanyEmail:
        target.company.email = sharedText(scalar);
        break;
    case Field::CompanySubdomain:
        target.company.subdomain = sharedText(scalar);
        break;
    }
}

QString DevicePageScanner::sharedText(const Scalar& scalar)
{
    if (scalar.kind != Scalar::String)
        return QString();
    // Keyed on the raw slice, escapes unresolved, for the scanner's lifetime.
    const auto known = m_texts.constFind(scalar.raw);
    if (known != m_texts.constEnd())
        return known.value();
    QString text = decoded(scalar.raw, scalar.escaped);
    m_texts.insert(scalar.raw, text);
    return text;
}

bool DevicePageScanner::object(Place place)
{
    return container(u'}', [this, place] { return member(place); });
}

bool DevicePageScanner::array(Place place)
{
    // Elements of data are devices and elements of info, with a page, are info items; any other
    // elements are only checked.
    Place element = Place::Other;
    if (place == Place::Data)
        element = Place::Device;
    else if (m_page && place == Place::Info)
        element = Place::InfoItem;
    int count = 0;
    if (!container(u']', [this, &count, element] {
            ++count;
            return value(element);
        }))
        return false;
    // Elements that are not objects count too.
    if (place == Place::Data)
        m_summary.records = count;
    return true;
}

// The members of an object or the elements of a list, each read by item, up
// to the closing character.
template <typename Item> bool DevicePageScanner::container(char16_t close, Item item)
{
    // m_depth is restored only on success; any failure aborts the read, so nothing needs
    // unwinding.
    if (++m_depth > DevicePageSummary::MAX_DEPTH)
        return false;
    ++m_at;
    skipSpace();
    // An empty container closes at once.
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
            // After a comma item() must succeed, so a trailing comma as in [1,] fails when
            // number() meets the bracket.
            if (*m_at != u',')
                return false;
            ++m_at;
        }
    }
    ++m_at;
    --m_depth;
    return true;
}

bool DevicePageScanner::member(Place parent)
{
    // Keys must be strings.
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
    const auto [child, field] = place(parent, *key, escaped);
    return value(child, field);
}

std::pair<DevicePageScanner::Place, DevicePageScanner::Field>
DevicePageScanner::place(Place parent, QStringView key, bool escaped) const
{
    // Inside an unknown subtree nothing is looked up; it is only checked.
    if (parent == Place::Other)
        return {Place::Other, Field::None};
    // A key keeps a byte order mark at its start: Qt drops it from the key's
    // name but looks keys up with it, so such a key names no field.
    const QString unescaped = escaped ? decoded(key, true) : QString();
    const QStringView name = escaped ? QStringView(unescaped) : key;
    switch (parent) {
    case Place::Page:
        if (name == u"data")
            return {Place::Data, Field::None};
        if (name == u"pagination")
            return {Place::Pagination, Field::None};
        if (m_page && name == u"info")
            return {Place::Info, Field::None};
        break;
    case Place::Pagination:
        if (name == u"itemCount")
            return {Place::ItemCount, Field::None};
        break;
    case Place::Device: {
        // The summary reads of a device whether it has a token.
        if (!m_page)
            return {name == u"mdm_token" ? Place::Field : Place::Other, Field::Token};
        if (name == u"owner")
            return {Place::Owner, Field::None};
        if (name == u"company")
            return {Place::Company, Field::None};
        const Field field = deviceField(name);
        if (field != Field::None)
            return {Place::Field, field};
        break;
    }
    case Place::Owner:
        if (name == u"id")
            return {Place::Field, Field::OwnerId};
        if (name == u"username")
            return {Place::Field, Field::OwnerUsername};
        if (name == u"email")
            return {Place::Field, Field::OwnerEmail};
        break;
    case Place::Company:
        if (name == u"id")
            return {Place::Field, Field::CompanyId};
        if (name == u"name")
            return {Place::Field, Field::CompanyName};
        if (name == u"email")
            return {Place::Field, Field::CompanyEmail};
        if (name == u"subdomain")
            return {Place::Field, Field::CompanySubdomain};
        break;
    default:
        break;
    }
    return {Place::Other, Field::None};
}

DevicePageScanner::Field DevicePageScanner::deviceField(QStringView key)
{
    // Owner and company keys are handled by place() before this table is searched.
    static const std::pair<QStringView, Field> fields[] = {
        {u"id", Field::Id},
        {u"id_owner", Field::IdOwner},
        {u"name", Field::Name},
        {u"os_type", Field::OsType},
        {u"mdm_token", Field::Token},
        {u"lock_type", Field::LockType},
        {u"takeover_enable", Field::TakeoverEnable},
        {u"is_support_new_qel_takeover", Field::NewTakeover},
        {u"friendly_name", Field::FriendlyName},
        {u"agent_version", Field::AgentVersion},
        {u"login_on_xmpp", Field::Login},
    };
    for (const auto& [name, field] : fields) {
        if (key == name)
            return field;
    }
    return Field::None;
}

// The text between the quotes, escapes unresolved; none when it is not a
// string by the grammar.
std::optional<QStringView> DevicePageScanner::string(bool& escaped)
{
    // Steps over the opening quote.
    const QChar* const begin = ++m_at;
    while (m_at != m_end) {
        const char16_t c = m_at->unicode();
        if (c == u'"') {
            const QStringView text(begin, m_at);
            ++m_at;
            return text;
        }
        // A raw control character is refused, as the grammar requires.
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
    // The text ended inside the string.
    return std::nullopt;
}

bool DevicePageScanner::literal(QStringView word)
{
    // The length is checked first, so the comparison stays within the text.
    if (m_end - m_at < word.size() || QStringView(m_at, word.size()) != word)
        return false;
    m_at += word.size();
    return true;
}

bool DevicePageScanner::number(Place place)
{
    const QChar* const begin = m_at;
    if (m_at != m_end && *m_at == u'-')
        ++m_at;
    if (m_at == m_end || !isDigit(*m_at))
        return false;
    // A leading zero stands alone: in 012 the 1 is left over, and the enclosing container refuses
    // it.
    if (*m_at == u'0')
        ++m_at;
    else
        skipDigits();
    if (m_at != m_end && *m_at == u'.') {
        ++m_at;
        // 1. is refused, as is 1e below.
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
    // Only a number with an exponent or hundreds of digits can be out of a
    // double's range, which the list's parser refuses.
    if (place != Place::ItemCount && !exponent && m_at - begin < 300)
        return true;
    bool ok = false;
    // A number out of a double's range, such as 1e400, fails here and refuses the page.
    const double number = QString::fromRawData(begin, int(m_at - begin)).toDouble(&ok);
    if (!ok)
        return false;
    if (place == Place::ItemCount)
        m_summary.itemCount = number;
    return true;
}

void DevicePageScanner::skipDigits()
{
    while (m_at != m_end && isDigit(*m_at))
        ++m_at;
}

void DevicePageScanner::skipSpace()
{
    // Only JSON's four whitespace characters.
    while (m_at != m_end && (*m_at == u' ' || *m_at == u'\t' || *m_at == u'\n' || *m_at == u'\r'))
        ++m_at;
}
