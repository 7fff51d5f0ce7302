// Every datagram that reaches the STUN resolver or the TURN allocation comes
// from the network: decoding it and acting on it must never crash or grow
// without bound, whatever it holds. The first byte picks the receiver, the rest
// is a sequence of datagrams, each behind a one-byte length. A datagram long
// enough for a STUN header gets the id of the receiver's open request, so that
// the answers reach the 401 retry, the nonce renewal and the outcomes.
#include "xmpp/stun/loxistunresolver.h"
#include "xmpp/stun/loxiturnallocation.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {

void feed(LoxiStunEndpoint& endpoint, const uint8_t* data, size_t size)
{
    // A discard port: what the receivers send goes nowhere.
    const QHostAddress server(QHostAddress::LocalHost);
    while (size > 0) {
        const size_t length = std::min<size_t>(data[0], size - 1);
        QByteArray datagram(reinterpret_cast<const char*>(data + 1), int(length));
        data += length + 1;
        size -= length + 1;
        const QList<QByteArray> open = endpoint.openTransactionIds();
        if (datagram.size() >= 20 && !open.isEmpty())
            datagram.replace(8, 12, open.last());
        endpoint.handleDatagram(datagram, server, 9);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1) {
        LoxiStunResolver resolver;
        resolver.setStunServer(QHostAddress(QHostAddress::LocalHost), 9);
        resolver.setUsername(QStringLiteral("user"));
        resolver.setPassword(QStringLiteral("password"));
        resolver.resolve();
        feed(resolver, data + 1, size - 1);
    } else {
        LoxiTurnAllocation allocation;
        allocation.setServer(QHostAddress(QHostAddress::LocalHost), 9);
        allocation.setUser(QStringLiteral("user"));
        allocation.setPassword(QStringLiteral("password"));
        allocation.connectToHost();
        feed(allocation, data + 1, size - 1);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
