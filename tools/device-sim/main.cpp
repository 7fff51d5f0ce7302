// Simulated managed devices on an XMPP server, for tests and the local demo.
// See README.md beside this file.

#include "tools/device-sim/devicesimulator.h"
#include "tools/device-sim/fixturedevices.h"
#include "tools/device-sim/recorder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <QTextStream>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

using namespace devicesim;

namespace {

// The pipe that brings a signal into the event loop: the handler writes to end 1 and a
// QSocketNotifier in main watches end 0. Both ends stay -1 until main opens the pipe.
int quitPipe[2] = {-1, -1};

// This runs as a signal handler, so all it does is write one byte. The result of the write is
// dropped because a handler has no useful way to report a failure.
void onQuitSignal(int)
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);
}

// Prints the message on standard error with the tool's prefix and returns exit code 2. main
// returns this code for every usage or setup failure.
int fail(const QString& message)
{
    QTextStream(stderr) << "device-sim: " << message << '\n';
    return 2;
}

// The XMPP resource comes from the fixture's OS type. Type 4 gives the macOS resource; every other
// value, including 3 and any unknown type, gives the Windows one.
QString desktopResource(int osType)
{
    return osType == 4 ? QStringLiteral("osx-client") : QStringLiteral("windows");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Ctrl+C or a TERM from the run command: leave through the event loop, so
    // that every device closes its stream. The handler only writes to a pipe.
    if (::pipe(quitPipe) != 0)
        return fail(QStringLiteral("no pipe for the signals"));
    // The handlers are installed only after the pipe exists, so a signal can never make the
    // handler write to descriptor -1.
    std::signal(SIGINT, onQuitSignal);
    std::signal(SIGTERM, onQuitSignal);
    // The handler's byte wakes this notifier, and the notifier quits the application. app.exec()
    // then returns from main normally instead of the process being killed.
    QSocketNotifier quitNotifier(quitPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated managed devices over XMPP."));
    parser.addHelpOption();
    const QCommandLineOption fixtureOption(QStringLiteral("fixture"), QStringLiteral("The test world's fixture file."),
                                           QStringLiteral("file"));
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("XMPP server address."),
                                        QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("XMPP server port."),
                                        QStringLiteral("port"));
    const QCommandLineOption domainOption(QStringLiteral("domain"),
                                          QStringLiteral("XMPP domain (default: the fixture's Morva domain)."),
                                          QStringLiteral("domain"));
    const QCommandLineOption caOption(QStringLiteral("ca"), QStringLiteral("A CA certificate to trust."),
                                      QStringLiteral("file"));
    const QCommandLineOption deviceOption(QStringLiteral("device"),
                                          QStringLiteral("Run this device (repeatable; default: all)."),
                                          QStringLiteral("token"));
    const QCommandLineOption countOption(QStringLiteral("count"), QStringLiteral("Run the first n devices."),
                                         QStringLiteral("n"));
    const QCommandLineOption scriptOption(QStringLiteral("script"),
                                          QStringLiteral("Script file, \"-\" for the standard input (repeatable)."),
                                          QStringLiteral("file"));
    const QCommandLineOption recordOption(QStringLiteral("record"),
                                          QStringLiteral("Record file (default: the standard output)."),
                                          QStringLiteral("file"));
    const QCommandLineOption remotingOption(QStringLiteral("with-remoting"),
                                            QStringLiteral("Also log each device in as \"loxi-remoting\"."));
    parser.addOptions({fixtureOption, hostOption, portOption, domainOption, caOption, deviceOption, countOption,
                       scriptOption, recordOption, remotingOption});
    parser.process(app);

    // --host has a default value but --port has none, so the fixture and the port are the two
    // options that must be given.
    if (!parser.isSet(fixtureOption) || !parser.isSet(portOption))
        return fail(QStringLiteral("--fixture and --port are needed"));
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // Port 0 and values above 65535 are rejected here, so the static_cast to quint16 further down
    // can never truncate a number.
    if (!portOk || port == 0 || port > 65535)
        return fail(QStringLiteral("--port must be a port number"));

    const auto read = readFixture(parser.value(fixtureOption));
    if (const auto* error = std::get_if<QString>(&read))
        return fail(*error);
    const FixtureWorld world = std::get<FixtureWorld>(read);

    QList<FixtureDevice> chosen;
    const QStringList tokens = parser.values(deviceOption);
    // Each --device token is lowercased before it is compared, so a match needs the fixture's
    // token in lower case. The same token given twice runs that device twice.
    for (const QString& token : tokens) {
        const auto found = std::find_if(world.devices.begin(), world.devices.end(),
                                        [&](const FixtureDevice& d) { return d.token == token.toLower(); });
        if (found == world.devices.end())
            return fail(QStringLiteral("device %1 is not in the fixture").arg(token));
        chosen.append(*found);
    }
    // Without --device, every fixture device is chosen. --count then trims whichever list was
    // built, keeping command-line order: three tokens with --count 2 keeps the first two. A count
    // larger than the list keeps all of it, and 0 empties it, which fails just below.
    if (tokens.isEmpty())
        chosen = world.devices;
    if (parser.isSet(countOption)) {
        bool ok = false;
        const int count = parser.value(countOption).toInt(&ok);
        if (!ok || count < 0)
            return fail(QStringLiteral("--count must be a whole number"));
        chosen = chosen.mid(0, count);
    }
    if (chosen.isEmpty())
        return fail(QStringLiteral("no devices to run"));

    // The CA certificate is added to the process-wide default SSL configuration before any device
    // client exists, so every device's TLS handshake trusts it. addCaCertificates returns false
    // when the file yields no certificate.
    if (parser.isSet(caOption)) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        if (!ssl.addCaCertificates(parser.value(caOption)))
            return fail(QStringLiteral("no certificate in %1").arg(parser.value(caOption)));
        QSslConfiguration::setDefaultConfiguration(ssl);
    }

    Recorder recorder;
    // When --record is not set its value is empty, and the Recorder then writes to the standard
    // output.
    if (!recorder.open(parser.value(recordOption)))
        return fail(QStringLiteral("cannot write the record %1").arg(parser.value(recordOption)));

    DeviceSimulator simulator(recorder);
    // --domain overrides the fixture's domain for every device. The host and port are also shared
    // by all devices.
    const ServerAddress server{parser.value(hostOption), static_cast<quint16>(port),
                               parser.isSet(domainOption) ? parser.value(domainOption) : world.domain};
    // With --with-remoting each device gets two simulated sessions, with the same login and the
    // same token but different resources.
    for (const FixtureDevice& device : chosen) {
        simulator.addDevice(device, desktopResource(device.osType), server);
        if (parser.isSet(remotingOption))
            simulator.addDevice(device, QStringLiteral("loxi-remoting"), server);
    }

    // Scripts are handed over in command-line order. "-" follows the standard input instead of
    // reading a file. The newline added to each file ends its last line even when the file lacks
    // one.
    for (const QString& script : parser.values(scriptOption)) {
        if (script == QLatin1String("-")) {
            simulator.follow(STDIN_FILENO);
            continue;
        }
        QFile file(script);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read the script %1").arg(script));
        simulator.feed(file.readAll() + '\n');
    }
    // Connections start only once every device and script is set up. They complete inside the
    // event loop that app.exec() runs.
    simulator.connectAll();
    return app.exec();
}
