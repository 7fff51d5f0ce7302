#pragma once

#include "xmpp/client/stanzaboundaryscanner.h"

#include <QObject>

class QSslSocket;
class QXmppClient;

// Stands between a client's socket and its XML stream, and hands the stream a
// read only when the bytes waiting end at a stanza's end. The library parses
// all it has buffered on every read, until the buffer makes a complete
// document: a burst of stanzas arriving in many reads that end inside a stanza
// would be parsed again whole on each of them. Held bytes stay in the socket
// (read inside a transaction, so that each byte is scanned once): the stream
// reads them all at the next boundary, and the library could not have used
// them before it either.
class StreamReadGate final : public QObject
{
    Q_OBJECT

public:
    // False, with the library's own wiring left in place, when the client's
    // stream and socket are not found as this gate expects them.
    static bool install(QXmppClient* client);

private:
    StreamReadGate(QObject* stream, QSslSocket* socket);

    void onReadyRead();
    // A new connection or a new TLS session: what was scanned is gone.
    void forgetStream();

    QObject* m_stream;
    QSslSocket* m_socket;
    StanzaBoundaryScanner m_scanner;
};
