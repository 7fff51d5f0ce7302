/*
 * Splits received text into a command and a payload at the first colon, and joins them back into
 * "command:payload" for sending.
 */
#include "common/ipc/ipcmessage.h"

namespace remote::ipc {
namespace {

int separatorIndex(const QString& text)
{
    return text.indexOf(QLatin1Char(':'));
}

} // namespace

IpcMessage::IpcMessage(const QString& text) : m_command(commandOf(text).toString()), m_data(dataOf(text)) {}

IpcMessage::IpcMessage(const QString& command, const QString& data) : m_command(command), m_data(data) {}

QString IpcMessage::toString() const
{
    return m_command + QLatin1Char(':') + m_data.toString();
}

QVariant IpcMessage::commandOf(const QString& text)
{
    const int separator = separatorIndex(text);
    // Without a colon the whole trimmed text is the command: " ping " gives "ping" with an empty
    // payload, while "set: a:b" gives "set" and "a:b".
    return separator < 0 ? text.trimmed() : text.left(separator).trimmed();
}

QVariant IpcMessage::dataOf(const QString& text)
{
    const int separator = separatorIndex(text);
    return separator < 0 ? QString() : text.mid(separator + 1).trimmed();
}

} // namespace remote::ipc
