#pragma once

#include <QXmppClientExtension.h>

// Hides stream management from the stream features the server offers. The
// library enables it whenever offered, and a resumed stream skips the roster
// request that the presence tables are built from. Must be the client's first
// extension: it edits the features element before anything else reads it.
class StreamFeaturesFilter final : public QXmppClientExtension
{
    Q_OBJECT

public:
    StreamFeaturesFilter() = default;
    Q_DISABLE_COPY_MOVE(StreamFeaturesFilter)

    // Never takes the element; only removes the stream management offers from it.
    bool handleStanza(const QDomElement& element) override;
};
