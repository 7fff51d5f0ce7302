#pragma once

#include "tools/device-sim/recorder.h"
#include "tools/device-sim/rulebook.h"
#include "tools/device-sim/simulateddevice.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

#include <memory>
#include <vector>

namespace devicesim {

// The devices of one simulator process and the script that drives them.
class DeviceSimulator final : public QObject
{
    Q_OBJECT

public:
    DeviceSimulator(Recorder& recorder, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(DeviceSimulator)

    void addDevice(const FixtureDevice& device, const QString& resource, const ServerAddress& server);
    void connectAll();
    // Applies script text; a partial last line waits for the rest.
    void feed(const QByteArray& text);
    // Follows a file descriptor (the standard input) line by line until its end.
    void follow(int descriptor);

private:
    void applyLine(const QByteArray& line);
    void readFollowed();

    Recorder& m_recorder;
    RuleBook m_rules;
    std::vector<std::unique_ptr<SimulatedDevice>> m_devices;
    int m_online = 0;
    QByteArray m_pending;
    int m_lineNumber = 0;
    bool m_skippingLongLine = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace devicesim
