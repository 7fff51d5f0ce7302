/*
 * Runs a set of simulated devices that share one rule book and one recorder, and drives them from
 * script text. Text arrives through feed, either directly or from a descriptor watched by follow,
 * and is cut into lines. Each line is parsed and then either stored as a rule or handed to one
 * device as a send. Bad lines are logged and recorded as script-error events with their line
 * number, and the run continues.
 */
#include "tools/device-sim/devicesimulator.h"

#include <QDebug>

#include <unistd.h>

namespace devicesim {

namespace {

// A script line longer than this is dropped, so that endless input cannot eat the memory.
constexpr int maxLineBytes = 1 << 20;

} // namespace

DeviceSimulator::DeviceSimulator(Recorder& recorder, QObject* parent) : QObject(parent), m_recorder(recorder) {}

void DeviceSimulator::addDevice(const FixtureDevice& device, const QString& resource, const ServerAddress& server)
{
    // Each device is given the same m_rules and m_recorder.
    auto simulated = std::make_unique<SimulatedDevice>(device, resource, server, m_rules, m_recorder);
    connect(simulated.get(), &SimulatedDevice::online, this, [this] {
        // The count is compared with the number of devices at the moment each online signal
        // arrives, so all devices must be added before connectAll; with three devices, all-online
        // is written on the third signal.
        if (++m_online == static_cast<int>(m_devices.size()))
            m_recorder.write(QStringLiteral("*"), QStringLiteral("all-online"),
                             {{QStringLiteral("count"), m_online}});
    });
    m_devices.push_back(std::move(simulated));
}

void DeviceSimulator::connectAll()
{
    for (const auto& device : m_devices)
        device->connectToServer();
}

void DeviceSimulator::feed(const QByteArray& text)
{
    // Works byte by byte, so a line split across two calls is joined in m_pending.
    for (const char c : text) {
        if (c == '\n') {
            if (!m_skippingLongLine)
                applyLine(m_pending);
            m_skippingLongLine = false;
            m_pending.clear();
            continue;
        }
        if (m_skippingLongLine)
            continue;
        // Once a line reaches 1 << 20 bytes it is reported, and everything up to the next newline
        // is discarded. The line is counted here because applyLine is never called for it, so
        // later lines keep their numbers.
        if (m_pending.size() >= maxLineBytes) {
            ++m_lineNumber;
            qWarning().noquote() << "script line" << m_lineNumber << "is longer than" << maxLineBytes
                                 << "bytes; dropped";
            m_recorder.write(QStringLiteral("*"), QStringLiteral("script-error"),
                             {{QStringLiteral("line"), m_lineNumber},
                              {QStringLiteral("message"), QStringLiteral("line too long")}});
            m_pending.clear();
            m_skippingLongLine = true;
            continue;
        }
        m_pending.append(c);
    }
}

void DeviceSimulator::applyLine(const QByteArray& line)
{
    // Counted before parsing, so blank and comment lines also advance the number reported in
    // errors.
    ++m_lineNumber;
    const ParsedLine parsed = parseScriptLine(line);
    if (const auto* error = std::get_if<ScriptError>(&parsed)) {
        qWarning().noquote() << "script line" << m_lineNumber << "ignored:" << error->message;
        m_recorder.write(QStringLiteral("*"), QStringLiteral("script-error"),
                         {{QStringLiteral("line"), m_lineNumber}, {QStringLiteral("message"), error->message}});
        return;
    }
    const auto* script = std::get_if<ScriptLine>(&parsed);
    if (!script)
        return;
    if (script->on) {
        m_rules.add(script->device, *script->on, script->answer);
        return;
    }
    bool sent = false;
    // Only the first device with an exactly equal token gets the send.
    for (const auto& device : m_devices) {
        if (device->token() == script->device) {
            device->send(*script->send);
            sent = true;
            break;
        }
    }
    if (!sent) {
        qWarning().noquote() << "script line" << m_lineNumber << "names a device this simulator does not run:"
                             << script->device;
        m_recorder.write(script->device, QStringLiteral("script-error"),
                         {{QStringLiteral("line"), m_lineNumber},
                          {QStringLiteral("message"), QStringLiteral("unknown device")}});
    }
}

void DeviceSimulator::follow(int descriptor)
{
    m_notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &DeviceSimulator::readFollowed);
}

void DeviceSimulator::readFollowed()
{
    char buffer[16384];
    // A return of 0, the end of input, and -1, a read error, both fall through to the end-of-input
    // handling below.
    const ssize_t count = ::read(static_cast<int>(m_notifier->socket()), buffer, sizeof buffer);
    if (count > 0) {
        feed(QByteArray(buffer, static_cast<int>(count)));
        return;
    }
    // The end of the input: a last line without its newline still counts.
    if (!m_pending.isEmpty() && !m_skippingLongLine)
        applyLine(m_pending);
    m_pending.clear();
    // Disabling the notifier stops further activations once the end has been handled.
    m_notifier->setEnabled(false);
}

} // namespace devicesim
