/*
 * Runs the device side of the simulator. It owns the devices, keyed by JID, and accepts TCP
 * connections on loopback, handing each one to a new SimSession with a rising id. It turns text
 * control lines into changes to a device and to that device's live sessions. Each command that
 * succeeds is written to the event record and answered with an ok line; failures return an error
 * line and are not recorded.
 */
#include "simserver.h"

#include "deviceconfig.h"
#include "simdevice.h"
#include "simsession.h"

#include <QRegularExpression>
#include <QTcpSocket>

namespace {

// Any text that toUInt rejects, empty text included, fails, and value is then 0.
bool parseNumber(const QString& text, quint32& value)
{
    bool ok = false;
    value = text.toUInt(&ok);
    return ok;
}

} // namespace

SimServer::SimServer(EventRecord& record, int fps, int changePercent, QObject* parent)
    : QObject(parent), m_record(record), m_fps(fps), m_changePercent(changePercent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SimServer::onNewConnection);
}

SimServer::~SimServer() = default;

bool SimServer::addDevice(const DeviceConfig& config, QString& error)
{
    // A device whose mirror cannot be opened is deleted and never registered, and error then holds
    // the mirror's reason.
    auto* device = new SimDevice(config, this);
    if (!config.mirrorDisplay.isEmpty() && !device->startMirror(config.mirrorDisplay, error)) {
        delete device;
        return false;
    }
    m_devices.insert(config.jid, device);
    return true;
}

bool SimServer::listen(quint16 port, QString& error)
{
    // Only loopback is bound; with port 0 the system picks a port, which port() then reports.
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        error = m_server.errorString();
        return false;
    }
    return true;
}

void SimServer::onNewConnection()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto* session = new SimSession(*this, socket, m_nextSession++);
        session->setParent(this);
        // deleteLater is used instead of delete because finished is emitted from inside the
        // session's own socket handlers.
        connect(session, &SimSession::finished, this, [](SimSession* s) { s->deleteLater(); });
    }
}

QString SimServer::control(const QString& line)
{
    // The first space-separated word is the command: "route Dev@Host 3" gives command route, jid
    // dev@host and rest 3.
    const QString trimmed = line.trimmed();
    const QString command = trimmed.section(QLatin1Char(' '), 0, 0);
    if (command.isEmpty())
        return QStringLiteral("error empty command");
    // quit needs no device, so it is answered before any JID lookup.
    if (command == QLatin1String("quit")) {
        Q_EMIT quitRequested();
        return QStringLiteral("ok quit");
    }
    // The JID is lowercased so that a command matches whatever case it was typed in.
    const QString jid = trimmed.section(QLatin1Char(' '), 1, 1).toLower();
    const QString rest = trimmed.section(QLatin1Char(' '), 2);
    SimDevice* target = m_devices.value(jid);
    if (!target)
        return QStringLiteral("error no device %1").arg(jid);
    // This is a copy because drop and offline close sessions, and a closing session can remove
    // itself from target->sessions while the loop runs.
    const QList<SimSession*> sessions = target->sessions;
    quint32 number = 0;

    if (command == QLatin1String("drop")) {
        if (!parseNumber(rest, number))
            return QStringLiteral("error drop needs a reason number");
        for (SimSession* s : sessions)
            s->drop(number);
    } else if (command == QLatin1String("offline")) {
        target->online = false;
        for (SimSession* s : sessions)
            s->drop(1);
    } else if (command == QLatin1String("online")) {
        // Coming back online only lets later greetings through; sessions that were dropped stay
        // closed.
        target->online = true;
    } else if (command == QLatin1String("route")) {
        // Anything that is not a number is rejected, but any unsigned value is accepted and stored
        // as an int.
        if (!parseNumber(rest, number))
            return QStringLiteral("error route needs a number");
        target->route = int(number);
        for (SimSession* s : sessions)
            s->sendRoute();
    } else if (command == QLatin1String("clipboard")) {
        // Everything after the single space that follows the JID is the text, spaces included.
        static const QRegularExpression pattern(QStringLiteral("^\\s*clipboard\\s+\\S+ (.*)$"));
        // Matched against the raw line, not the trimmed one, so spaces at either end of the text
        // survive; with nothing after the JID, captured(1) is empty and the clipboard is cleared.
        const QString text = pattern.match(line).captured(1);
        target->clipboard = text;
        for (SimSession* s : sessions)
            s->sendClipboard(text);
    } else if (command == QLatin1String("cursor")) {
        static const QStringList shapes = {QStringLiteral("arrow"), QStringLiteral("cross"), QStringLiteral("ibeam"),
                                           QStringLiteral("hand")};
        // rest must be exactly one of the four names; anything else leaves the shape unchanged.
        if (!shapes.contains(rest))
            return QStringLiteral("error cursor is one of %1").arg(shapes.join(QLatin1Char(' ')));
        target->cursorShape = rest;
        for (SimSession* s : sessions)
            s->sendCursor();
    } else if (command == QLatin1String("screens")) {
        // A mirrored device keeps its display's single screen.
        if (target->mirror())
            return QStringLiteral("error a mirrored device has the screens of its display");
        const QList<QSize> screens = parseScreens(rest);
        // An empty result is answered with an error, and the device keeps its screens.
        if (screens.isEmpty())
            return QStringLiteral("error screens are WxH[,WxH...]");
        target->screens = screens;
        // Each session goes back to the whole desktop, then sends the new size and a fresh
        // picture.
        for (SimSession* s : sessions)
            s->screensChanged();
    } else if (command == QLatin1String("reject-next")) {
        if (!parseNumber(rest, number))
            return QStringLiteral("error reject-next needs a reason number");
        // The reason applies to the next greeting only, because handleHello clears it once used.
        target->rejectNext = number;
    } else if (command == QLatin1String("freeze")) {
        // While frozen, sessions stay open but send no pictures or Pongs, and new greetings get no
        // answer.
        target->frozen = true;
    } else if (command == QLatin1String("thaw")) {
        target->frozen = false;
    } else if (command == QLatin1String("audio-reset")) {
        for (SimSession* s : sessions)
            s->sendAudioReset();
    } else {
        return QStringLiteral("error unknown command %1").arg(command);
    }
    // Only commands that got this far are recorded, since every error returns earlier.
    record({{QStringLiteral("event"), QStringLiteral("control")},
            {QStringLiteral("device"), jid},
            {QStringLiteral("command"), trimmed}});
    return QStringLiteral("ok %1").arg(command);
}
