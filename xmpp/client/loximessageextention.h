#pragma once

#include "xmpp/stanzas/loximessage.h"

#include <QXmppClientExtension.h>

// Takes incoming messages that carry the loxi element, so that the client does
// not report them as ordinary messages.
class LoxiMessageExtention final : public QXmppClientExtension
{
    Q_OBJECT

public:
    LoxiMessageExtention() = default;
    Q_DISABLE_COPY_MOVE(LoxiMessageExtention)

    bool handleStanza(const QDomElement& element) override;

signals:
    void sigLoxiMessage(const LoxiMessage& msg);
};
