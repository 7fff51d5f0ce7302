/*
 * Times one echo command per benchmark iteration. A counter raised by every command response tells
 * the wait that an answer came. The wall time from building the stanza to that answer is handed to
 * the library as the iteration's time.
 */
#include "bench/support/barecommand.h"

#include "xmpp/client/loxixmppclientbase.h"

#include <QElapsedTimer>

namespace benchsupport {

void bareCommandRoundTrips(benchmark::State& state, LoxiXmppClientBase& client, const QString& deviceJid)
{
    int answers = 0;
    const auto connection = QObject::connect(&client, &LoxiXmppClientBase::sigLoxiCommandResponse,
                                             [&answers](const LoxiCommandIq&) { ++answers; });
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        LoxiCommandIq iq;
        iq.setType(QXmppIq::Get);
        iq.setTo(deviceJid);
        iq.setCommand(QStringLiteral("bench_echo"));
        iq.setBody(QStringLiteral("{}"));
        // The count from before sending is the reference, so an answer counted in an earlier
        // iteration cannot end this wait.
        const int before = answers;
        client.sendLoxiCommand(iq, std::chrono::seconds(10));
        if (!waitFor([&] { return answers > before; }))
            state.SkipWithError("no answer");
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    // The lambda holds a reference to the local counter, so it is disconnected before this
    // function returns.
    QObject::disconnect(connection);
}

} // namespace benchsupport
