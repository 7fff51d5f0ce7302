#pragma once

#include <benchmark/benchmark.h>

#include "bench/support/eventwait.h"

#include <QString>

class LoxiXmppClientBase;

namespace benchsupport {

// The baseline of the XMPP benchmarks: per iteration, one "bench_echo" command
// from the client to the device, which answers it at once (a device-sim rule
// {"on": "bench_echo", "body": {}}).
void bareCommandRoundTrips(benchmark::State& state, LoxiXmppClientBase& client, const QString& deviceJid);

} // namespace benchsupport
