// The device side of remote sessions for tests and the local demo: simulated
// devices that answer the remoting library over loopback TCP.

#include "controlchannel.h"
#include "deviceconfig.h"
#include "eventrecord.h"
#include "simserver.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
{
    // Pictures are drawn into images, never shown: no display needed for that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantrix-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated devices for remote sessions."));
    parser.addHelpOption();
    const QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("Device file (JSON)."),
                                          QStringLiteral("file"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption controlPortOption(QStringLiteral("control-port"),
                                               QStringLiteral("Also take control lines on this loopback port."),
                                               QStringLiteral("port"));
    const QCommandLineOption recordOption(QStringLiteral("record"), QStringLiteral("Event record (JSON lines)."),
                                          QStringLiteral("file"));
    const QCommandLineOption fpsOption(QStringLiteral("fps"),
                                       QStringLiteral("Pictures per second (0: as fast as the client takes them)."),
                                       QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption fullChangeOption(QStringLiteral("full-change"),
                                              QStringLiteral("Change every pixel of every picture."));
    const QCommandLineOption changeOption(
        QStringLiteral("change"), QStringLiteral("Change this share of every picture (1 to 100 percent)."),
        QStringLiteral("percent"));
    const QCommandLineOption mirrorOption(QStringLiteral("mirror"),
                                          QStringLiteral("Every device mirrors this X display."),
                                          QStringLiteral("display"));
    parser.addOptions({configOption, portOption, controlPortOption, recordOption, fpsOption, fullChangeOption,
                       changeOption, mirrorOption});
    parser.process(app);

    const auto fail = [](const QString& text) {
        std::fprintf(stderr, "vantrix-sim: %s\n", qPrintable(text));
        return 2;
    };
    if (!parser.isSet(configOption))
        return fail(QStringLiteral("--config is required"));
    bool ok = false;
    const int fps = parser.value(fpsOption).toInt(&ok);
    if (!ok || fps < 0 || fps > 240)
        return fail(QStringLiteral("--fps is a number from 0 to 240"));
    int changePercent = parser.isSet(fullChangeOption) ? 100 : 0;
    if (parser.isSet(changeOption)) {
        changePercent = parser.value(changeOption).toInt(&ok);
        if (!ok || changePercent < 1 || changePercent > 100)
            return fail(QStringLiteral("--change is a number from 1 to 100"));
    }
    const quint16 port = parser.value(portOption).toUShort(&ok);
    if (!ok)
        return fail(QStringLiteral("--port is a port number"));

    DeviceConfigResult config = loadDeviceConfig(parser.value(configOption));
    if (!config.error.isEmpty())
        return fail(config.error);

    EventRecord record;
    QString error;
    if (parser.isSet(recordOption) && !record.open(parser.value(recordOption), error))
        return fail(error);

    SimServer server(record, fps, changePercent);
    for (DeviceConfig& device : config.devices) {
        if (parser.isSet(mirrorOption))
            device.mirrorDisplay = parser.value(mirrorOption);
        if (!server.addDevice(device, error))
            return fail(error);
    }
    if (!server.listen(port, error))
        return fail(error);

    ControlChannel control([&server](const QString& line) { return server.control(line); });
    control.readStandardInput();
    if (parser.isSet(controlPortOption)) {
        const quint16 controlPort = parser.value(controlPortOption).toUShort(&ok);
        if (!ok || !control.listen(controlPort, error))
            return fail(ok ? error : QStringLiteral("--control-port is a port number"));
        std::printf("control %u\n", control.port());
    }
    QObject::connect(&server, &SimServer::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&control, &ControlChannel::inputClosed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("listening %u\n", server.port());
    std::fflush(stdout);
    return app.exec();
}
