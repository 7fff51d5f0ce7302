#pragma once

#include <QString>
#include <QVariant>

namespace remote::ipc {

// One controller-viewer message: a command word and a payload, written on the
// wire as "command:payload". Receivers split incoming text with the text
// constructor; senders build outgoing text with toString.
class IpcMessage final
{
public:
    IpcMessage() = default;
    // Splits received text at its first ":" into a trimmed command and a
    // trimmed payload (further colons stay in the payload).
    explicit IpcMessage(const QString& text);
    IpcMessage(const QString& command, const QString& data);

    QString command() const { return m_command; }
    // The payload, a QVariant holding a QString.
    QVariant data() const { return m_data; }

    // command, ":" and the payload's text; the colon is written also for an empty payload.
    QString toString() const;
    operator QString() const { return toString(); }

    static QVariant commandOf(const QString& text);
    static QVariant dataOf(const QString& text);

private:
    QString m_command;
    QVariant m_data = QString();
};

} // namespace remote::ipc
