#pragma once

#include <benchmark/benchmark.h>

#include <QString>

#include <chrono>
#include <functional>

class LoxiXmppClientBase;

namespace benchsupport {

// Runs the event loop until done() holds; false when the limit passed first.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15));

// The baseline of the XMPP benchmarks: per iteration, one "bench_echo" command
// from the client to the device, which answers it at once (a device-sim rule
// {"on": "bench_echo", "body": {}}).
void bareCommandRoundTrips(benchmark::State& state, LoxiXmppClientBase& client, const QString& deviceJid);

} // namespace benchsupport
