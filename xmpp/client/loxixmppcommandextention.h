#pragma once

#include "xmpp/stanzas/loxicommandiq.h"

#include <QSet>
#include <QString>
#include <QXmppClientExtension.h>

#include <chrono>

// Sends device commands, matches their answers and reports a missing answer
// after the command's time-out; turns incoming commands into signals.
class LoxiXmppCommandExtention final : public QXmppClientExtension
{
    Q_OBJECT

public:
    LoxiXmppCommandExtention();
    Q_DISABLE_COPY_MOVE(LoxiXmppCommandExtention)

    bool handleStanza(const QDomElement& element) override;

    // Forgets every command still waiting, so that no time-out answer follows.
    void clearPendingIds();
    bool isPending(const QString& id) const { return m_pendingIds.contains(id); }

signals:
    void sigLoxiCommand(const LoxiCommandIq& iq);
    void sigLoxiCommandResponse(const LoxiCommandIq& iq);

public slots:
    // A time-out of zero or less waits for the answer for ever.
    void sendLoxiCommand(const LoxiCommandIq& commandIq, std::chrono::milliseconds timeout);
    void sendLoxiCommand(const LoxiCommandIq& commandIq);

private:
    void onTimeout(LoxiCommandIq commandIq);

    QSet<QString> m_pendingIds;
};
