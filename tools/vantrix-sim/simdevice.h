#pragma once

#include "deviceconfig.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QStringList>

#include <memory>
#include <optional>

class Mirror;
class SimSession;

// The live state of one simulated device: what the control channel changed and
// what its sessions received, drawn by the synthetic scene.
class SimDevice final : public QObject
{
    Q_OBJECT

public:
    explicit SimDevice(const DeviceConfig& config, QObject* parent = nullptr);
    ~SimDevice() override;

    const DeviceConfig& config() const { return m_config; }
    QString jid() const { return m_config.jid; }

    bool online = true;
    bool frozen = false;
    int route = 1;
    QList<QSize> screens;
    QString clipboard;
    QString cursorShape = QStringLiteral("arrow");
    std::optional<quint32> rejectNext;
    QPoint pointer{-1, -1};
    QStringList keys;
    QStringList specials;

    void addKey(const QString& text);
    void addSpecial(const QString& text);

    QList<SimSession*> sessions;
    // Set when the device mirrors an X display instead of drawing the scene.
    Mirror* mirror() const { return m_mirror.get(); }
    bool startMirror(const QString& display, QString& error);

private:
    DeviceConfig m_config;
    std::unique_ptr<Mirror> m_mirror;
};
