// Every byte the XMPP server sends passes through the stanza boundary scanner
// before the library sees it. Whatever the bytes, the scanner must end in the
// same state however they are cut into reads, and it must never hold back
// bytes the library would already take: a stream the library parses must be
// at a boundary, and followed (the scanner must not give up on it).
#include "xmpp/client/stanzaboundaryscanner.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstddef>
#include <cstdint>

namespace {

const QByteArray STREAM_START = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                                "xmlns:stream='http://etherx.jabber.org/streams' id='s1' version='1.0'>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte says how long the reads are.
    const qsizetype read = data[0] % 16 + 1;
    const QByteArray bytes =
        STREAM_START + QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1));

    StanzaBoundaryScanner whole;
    whole.feed(bytes.constData(), bytes.size());
    StanzaBoundaryScanner inReads;
    for (qsizetype at = 0; at < bytes.size(); at += read)
        inReads.feed(bytes.constData() + at, qMin(read, bytes.size() - at));
    if (whole.atBoundary() != inReads.atBoundary() || whole.gaveUp() != inReads.gaveUp())
        __builtin_trap();

    // What the library parses is followed, and is at a boundary.
    QDomDocument document;
    if ((!whole.atBoundary() || whole.gaveUp()) && document.setContent(bytes + "</stream:stream>", true))
        __builtin_trap();
    return 0;
}
