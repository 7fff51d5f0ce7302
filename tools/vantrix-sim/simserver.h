#pragma once

#include "eventrecord.h"

#include <QHash>
#include <QObject>
#include <QTcpServer>

class SimDevice;
class SimSession;
struct DeviceConfig;

// The device side: listens on loopback, hands each connection to a session
// and applies the control channel's commands to the devices.
class SimServer final : public QObject
{
    Q_OBJECT

public:
    // `changePercent`: 0 draws the scene, otherwise that share of each picture
    // changes every frame (see Scene::renderChange).
    SimServer(EventRecord& record, int fps, int changePercent, QObject* parent = nullptr);
    ~SimServer() override;

    bool addDevice(const DeviceConfig& config, QString& error);
    bool listen(quint16 port, QString& error);
    quint16 port() const { return m_server.serverPort(); }

    SimDevice* device(const QString& bareJid) const { return m_devices.value(bareJid); }
    int fps() const { return m_fps; }
    int changePercent() const { return m_changePercent; }
    void record(const QJsonObject& event) { m_record.write(event); }

    // One control command; returns the answer line ("ok ..." or "error ...").
    QString control(const QString& line);

Q_SIGNALS:
    void quitRequested();

private:
    void onNewConnection();

    EventRecord& m_record;
    const int m_fps;
    const int m_changePercent;
    QTcpServer m_server;
    QHash<QString, SimDevice*> m_devices;
    int m_nextSession = 1;
};
