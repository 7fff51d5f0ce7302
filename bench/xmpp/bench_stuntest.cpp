// One STUN test as "check_turn" runs it (session, resolver, transaction, log,
// result object) against a loopback coturn, beside the baseline of a bare
// Binding request and answer on a UDP socket to the same server, in the same
// run. Also the decoding of one answer by the test's receiving path beside a
// bare QXmppStunMessage::decode.
#include "tests/support/testhome.h"
#include "tests/support/turnserver.h"
#include "xmpp/stun/loxistun.h"
#include "xmpp/stun/loxistunresolver.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QXmppStun.h>
#include <QXmppUtils.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::unique_ptr<testsupport::TurnServer> server;

QXmppStunMessage bindingRequest()
{
    QXmppStunMessage request;
    request.setType(QXmppStunMessage::Binding | QXmppStunMessage::Request);
    request.setId(QXmppUtils::generateRandomBytes(12));
    return request;
}

void BM_BareBinding(benchmark::State& state)
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    for (auto _ : state) {
        socket.writeDatagram(bindingRequest().encode(QByteArray(), false), QHostAddress::LocalHost, server->port());
        if (!socket.waitForReadyRead(1000)) {
            state.SkipWithError("no answer");
            return;
        }
        QXmppStunMessage answer;
        answer.decode(socket.receiveDatagram().data());
        benchmark::DoNotOptimize(answer.mappedPort);
    }
}
BENCHMARK(BM_BareBinding)->Unit(benchmark::kMicrosecond);

void BM_StunTest(benchmark::State& state)
{
    LoxiStun stun;
    QSignalSpy results(&stun, &LoxiStun::sigStunResolveResult);
    const QString host = QStringLiteral("127.0.0.1");
    for (auto _ : state) {
        stun.resolve(host, server->port(), QString(), QString(), LoxiCommandIq());
        if (!results.wait(1000) || !results.takeFirst().first().toJsonObject().value("error").toString().isEmpty()) {
            state.SkipWithError("no result");
            return;
        }
        // The released resolvers go here, as the event loop would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_StunTest)->Unit(benchmark::kMicrosecond);

QByteArray mappedAnswer(const QByteArray& id)
{
    QXmppStunMessage answer;
    answer.setType(QXmppStunMessage::Binding | QXmppStunMessage::Response);
    answer.setId(id);
    answer.mappedHost = QHostAddress(QStringLiteral("198.51.100.4"));
    answer.mappedPort = 50000;
    answer.xorMappedHost = answer.mappedHost;
    answer.xorMappedPort = answer.mappedPort;
    answer.setSoftware(QStringLiteral("bench"));
    return answer.encode();
}

void BM_BareDecode(benchmark::State& state)
{
    const QByteArray datagram = mappedAnswer(QByteArray(12, 'x'));
    for (auto _ : state) {
        QXmppStunMessage message;
        benchmark::DoNotOptimize(message.decode(datagram));
    }
}
BENCHMARK(BM_BareDecode);

// An answer that matches no open request: decoded, logged, compared, dropped.
void BM_ResolverReceive(benchmark::State& state)
{
    LoxiStunResolver resolver;
    resolver.setStunServer(QHostAddress(QHostAddress::LocalHost), 9);
    resolver.resolve();
    const QByteArray datagram = mappedAnswer(QByteArray(12, 'x'));
    for (auto _ : state)
        resolver.handleDatagram(datagram, QHostAddress(QHostAddress::LocalHost), 9);
}
BENCHMARK(BM_ResolverReceive);

} // namespace

int main(int argc, char** argv)
{
    testsupport::TestHome home;
    QCoreApplication app(argc, argv);
    server = std::make_unique<testsupport::TurnServer>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.reset();
    return 0;
}
