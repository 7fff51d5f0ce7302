/*
 * Parses one line of the simulator's script, a JSON object, into a ScriptLine that either adds an
 * answer rule ("on") or asks one device to send a command now ("send"). It also fills ${name}
 * placeholders in JSON bodies. parseScriptLine checks the device and picks the kind of line, then
 * passes the object to readRule or readSend. Those use small readers that share one QString error
 * out-parameter: a reader that meets a bad value writes the message and returns nothing, and the
 * caller checks the error text afterwards. The string must therefore be empty on entry, and it is
 * never cleared.
 */
#include "tools/device-sim/devicescript.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <initializer_list>

namespace devicesim {

namespace {

// The largest delay accepted, in milliseconds: 600000 ms is ten minutes.
constexpr int maxDelayMs = 600000;

// Gives nullopt both when the key is absent and when it is not a string; only the second case
// writes *error, so callers tell the two apart by whether the error text has become non-empty.
std::optional<QString> text(const QJsonObject& object, const QString& key, QString* error)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isString()) {
        *error = QStringLiteral("\"%1\" must be a string").arg(key);
        return std::nullopt;
    }
    return value.toString();
}

bool readDelay(const QJsonObject& object, int* delayMs, QString* error)
{
    const QJsonValue value = object.value(QStringLiteral("delayMs"));
    if (value.isUndefined())
        return true;
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number < 0 || number > maxDelayMs || number != static_cast<int>(number)) {
        *error = QStringLiteral("\"delayMs\" must be a whole number from 0 to %1").arg(maxDelayMs);
        return false;
    }
    *delayMs = static_cast<int>(number);
    return true;
}

// Rejects the object at the first key that is not in known and names that key in *error; each kind
// of line lists the keys it reads plus "device", which parseScriptLine reads separately.
bool onlyKnownKeys(const QJsonObject& object, std::initializer_list<const char*> known, QString* error)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (std::none_of(known.begin(), known.end(), [&](const char* name) { return key == QLatin1String(name); })) {
            *error = QStringLiteral("unknown key \"%1\"").arg(it.key());
            return false;
        }
    }
    return true;
}

// Lower-case words joined by single hyphens, as the stanza error conditions are
// named; anything else would not be well-formed as an element name.
bool isConditionName(const QString& name)
{
    // For example "item-not-found" passes, while "-gone", "gone-" and "a--b" fail here, and "Item"
    // or any digit fails the character check below.
    if (name.isEmpty() || name.startsWith(QLatin1Char('-')) || name.endsWith(QLatin1Char('-')) ||
        name.contains(QLatin1String("--")))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](QChar c) { return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('-'); });
}

// An absent body leaves *body undefined; any kind other than object or string, including null, is
// an error.
bool readBody(const QJsonObject& object, QJsonValue* body, QString* error)
{
    const QJsonValue value = object.value(QStringLiteral("body"));
    if (value.isUndefined())
        return true;
    if (!value.isObject() && !value.isString()) {
        *error = QStringLiteral("\"body\" must be an object or a string");
        return false;
    }
    *body = value;
    return true;
}

// Keys that are not given keep the SendAction defaults: type "set", no address and no delay.
std::optional<SendAction> readSend(const QJsonObject& object, QString* error)
{
    if (!onlyKnownKeys(object, {"device", "send", "body", "type", "to", "delayMs"}, error))
        return std::nullopt;
    SendAction action;
    const std::optional<QString> command = text(object, QStringLiteral("send"), error);
    // A missing, empty or non-string "send" all end here; checking *error first keeps the more
    // precise non-string message from text().
    if (!command || command->isEmpty()) {
        if (error->isEmpty())
            *error = QStringLiteral("\"send\" needs a command name");
        return std::nullopt;
    }
    action.command = *command;
    if (const auto type = text(object, QStringLiteral("type"), error))
        action.iqType = *type;
    // A non-string "type" leaves the default "set" in place, so this test passes and the message
    // from text() stands.
    if (action.iqType != QLatin1String("set") && action.iqType != QLatin1String("get"))
        *error = QStringLiteral("\"type\" must be \"set\" or \"get\"");
    if (const auto to = text(object, QStringLiteral("to"), error))
        action.to = *to;
    // The accumulated error is checked only here, so a bad "type" or "to" stops the action before
    // the body and delay are read.
    if (!error->isEmpty() || !readBody(object, &action.body, error) || !readDelay(object, &action.delayMs, error))
        return std::nullopt;
    return action;
}

// Matching is case-sensitive, and any other word gives nullopt.
std::optional<AnswerRule::Kind> answerKind(const QString& word)
{
    if (word == QLatin1String("result"))
        return AnswerRule::Kind::Result;
    if (word == QLatin1String("error"))
        return AnswerRule::Kind::Error;
    if (word == QLatin1String("bare-error"))
        return AnswerRule::Kind::BareError;
    if (word == QLatin1String("none"))
        return AnswerRule::Kind::None;
    return std::nullopt;
}

// Fields that are not given keep the AnswerRule defaults, so a bare rule answers with a result,
// and an error answer uses the condition service-unavailable.
bool readRule(const QJsonObject& object, ScriptLine* line, QString* error)
{
    if (!onlyKnownKeys(object, {"device", "on", "answer", "body", "condition", "delayMs", "then"}, error))
        return false;
    AnswerRule& rule = line->answer;
    if (const auto word = text(object, QStringLiteral("answer"), error)) {
        const auto kind = answerKind(*word);
        if (!kind) {
            *error = QStringLiteral("\"answer\" must be result, error, bare-error or none");
            return false;
        }
        rule.kind = *kind;
    }
    if (const auto condition = text(object, QStringLiteral("condition"), error)) {
        if (!isConditionName(*condition)) {
            *error = QStringLiteral("\"condition\" must be a stanza error condition such as item-not-found");
            return false;
        }
        rule.condition = *condition;
    }
    // Catches a non-string "answer" or "condition", which text() reported without this function
    // returning false.
    if (!error->isEmpty() || !readBody(object, &rule.body, error) || !readDelay(object, &rule.delayMs, error))
        return false;
    const QJsonValue then = object.value(QStringLiteral("then"));
    if (then.isUndefined())
        return true;
    if (!then.isArray()) {
        *error = QStringLiteral("\"then\" must be an array of sends");
        return false;
    }
    // The first item that is not an object or not a valid send fails the whole line.
    for (const QJsonValue& item : then.toArray()) {
        if (!item.isObject()) {
            *error = QStringLiteral("\"then\" must be an array of sends");
            return false;
        }
        const std::optional<SendAction> action = readSend(item.toObject(), error);
        if (!action)
            return false;
        rule.then.append(*action);
    }
    return true;
}

} // namespace

ParsedLine parseScriptLine(const QByteArray& line)
{
    const QByteArray trimmed = line.trimmed();
    // Blank and comment lines yield monostate, which the caller skips; trimming also removes a
    // trailing carriage return.
    if (trimmed.isEmpty() || trimmed.startsWith('#'))
        return std::monostate{};
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(trimmed, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return ScriptError{QStringLiteral("not JSON: ") + parseError.errorString()};
    if (!document.isObject())
        return ScriptError{QStringLiteral("a line must be a JSON object")};
    const QJsonObject object = document.object();

    ScriptLine result;
    QString error;
    // An absent "device" keeps the default "*", meaning every device; the name is lower-cased so
    // that it compares with device tokens in one case.
    if (const auto device = text(object, QStringLiteral("device"), &error))
        result.device = device->toLower();
    if (!error.isEmpty() || result.device.isEmpty())
        return ScriptError{error.isEmpty() ? QStringLiteral("\"device\" must not be empty") : error};

    const bool hasOn = object.contains(QStringLiteral("on"));
    const bool hasSend = object.contains(QStringLiteral("send"));
    // Exactly one of the two keys must be present. Presence alone counts, so "send": null still
    // takes the send path and fails there.
    if (hasOn == hasSend)
        return ScriptError{QStringLiteral("a line needs either \"on\" or \"send\"")};
    if (hasSend) {
        if (result.device == QLatin1String("*"))
            return ScriptError{QStringLiteral("\"send\" needs one device")};
        result.send = readSend(object, &error);
        if (!result.send)
            return ScriptError{error};
        return result;
    }
    // For a non-string "on", text() sets error, and that message wins over the generic one.
    result.on = text(object, QStringLiteral("on"), &error);
    if (!result.on || result.on->isEmpty())
        return ScriptError{error.isEmpty() ? QStringLiteral("\"on\" needs a command name") : error};
    if (!readRule(object, &result, &error))
        return ScriptError{error};
    return result;
}

QJsonValue fillPlaceholders(const QJsonValue& value, const QHash<QString, QString>& values)
{
    // Example: "a ${x} b ${y" with x = 1 finds "${" at 2 and "}" at 5 and appends "a 1", which
    // sets from to 6. The next "${" at 9 has no closing brace, so the loop stops and " b ${y" is
    // copied, giving "a 1 b ${y".
    if (value.isString()) {
        // One pass, so that a filled-in value is never read as a placeholder itself.
        const QString source = value.toString();
        QString filled;
        int from = 0;
        for (int open = source.indexOf(QLatin1String("${")); open >= 0;
             open = source.indexOf(QLatin1String("${"), from)) {
            const int close = source.indexOf(QLatin1Char('}'), open + 2);
            // An opening "${" without a closing brace ends the scan; the line after the loop
            // copies the rest unchanged.
            if (close < 0)
                break;
            const QString name = source.mid(open + 2, close - open - 2);
            filled += source.midRef(from, open - from);
            const auto known = values.constFind(name);
            // An unknown name is copied back whole, braces included.
            filled += known != values.constEnd() ? known.value() : source.mid(open, close - open + 1);
            from = close + 1;
        }
        filled += source.midRef(from);
        return filled;
    }
    if (value.isObject()) {
        // Only values are rewritten and keys pass through as they are; numbers, booleans and null
        // come back unchanged at the end.
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = fillPlaceholders(it.value(), values);
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = fillPlaceholders(*it, values);
        return array;
    }
    return value;
}

} // namespace devicesim
