#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

namespace testsupport {

// The remoting device simulator as a real process on a free loopback port,
// with its device file and event record in a folder of its own.
class VantrixSim final
{
public:
    VantrixSim();
    ~VantrixSim();
    Q_DISABLE_COPY_MOVE(VantrixSim)

    static QString program();
    // A device file with one device of one screen.
    static QJsonObject oneDevice(const QString& jid, const QString& token, const QSize& screen);
    // Writes `config` as the device file and starts; false (with the reason
    // in error()) when the process does not come up listening.
    bool start(const QJsonObject& config, const QStringList& arguments = {});
    void stop();
    quint16 port() const { return m_port; }
    QString endpoint() const;
    QString error() const { return m_error; }
    QProcess& process() { return m_process; }
    QString recordPath() const;

    // Sends one control line and returns the answer line.
    QString control(const QString& line);
    // Every recorded event so far, or those named `event`.
    QList<QJsonObject> events(const QString& event = {}) const;
    // Waits until an event named `event` passes `accept`; returns it, or an empty object.
    QJsonObject waitForEvent(const QString& event, const std::function<bool(const QJsonObject&)>& accept = {},
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) const;

private:
    QString readLine(std::chrono::milliseconds timeout);

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace testsupport
