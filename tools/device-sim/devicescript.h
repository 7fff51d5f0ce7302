#pragma once

#include <QJsonObject>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace devicesim {

// Something a device sends on its own: a command IQ (a status, usually) to the
// party that last commanded it, or to a given address.
struct SendAction
{
    QString command;
    // An object is sent as compact JSON after its placeholders are filled; a
    // string is sent as it stands (for bodies that are not JSON).
    QJsonValue body{QJsonValue::Undefined};
    QString iqType = QStringLiteral("set");
    QString to;
    int delayMs = 0;
};

// How a device answers one command.
struct AnswerRule
{
    enum class Kind
    {
        Result,    // IQ result with the loxi element
        Error,     // IQ error that still carries the loxi element
        BareError, // IQ error without the loxi element
        None,      // no answer at all
    };

    Kind kind = Kind::Result;
    QJsonValue body{QJsonValue::Undefined}; // undefined: the command's built-in answer body
    QString condition = QStringLiteral("service-unavailable");
    int delayMs = 0;
    QList<SendAction> then;
};

// One line of a script: a rule for a command ("on"), or something to send now ("send").
struct ScriptLine
{
    QString device = QStringLiteral("*"); // a device token, or "*" for every device
    std::optional<QString> on;
    AnswerRule answer;
    std::optional<SendAction> send;
};

struct ScriptError
{
    QString message;
};
using ParsedLine = std::variant<std::monostate, ScriptLine, ScriptError>;
// Reads one script line, a JSON object. Blank lines and lines starting with '#'
// give std::monostate.
ParsedLine parseScriptLine(const QByteArray& line);

// Replaces every "${name}" in the strings of value (keys untouched) with the
// value of name; unknown names are left as they are.
QJsonValue fillPlaceholders(const QJsonValue& value, const QHash<QString, QString>& values);

} // namespace devicesim
