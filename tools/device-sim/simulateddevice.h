#pragma once

#include "tools/device-sim/devicescript.h"
#include "tools/device-sim/fixturedevices.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QXmppClient.h>

class QDomElement;

namespace devicesim {

class Recorder;
class RuleBook;

struct ServerAddress
{
    QString host;
    quint16 port = 0;
    QString domain;
};

// One device agent logged in as <token>.<company> with one resource. It
// approves every subscription request, answers commands as the rule book says
// and records every stanza it receives or sends.
class SimulatedDevice final : public QObject
{
    Q_OBJECT

public:
    SimulatedDevice(const FixtureDevice& device, const QString& resource, const ServerAddress& server,
                    const RuleBook& rules, Recorder& recorder);
    ~SimulatedDevice() override;
    Q_DISABLE_COPY_MOVE(SimulatedDevice)

    QString token() const { return m_device.token; }
    QString resource() const { return m_resource; }
    void connectToServer();
    // Sends now (after the action's delay); placeholders come from the last command received.
    void send(const SendAction& action);

signals:
    void online();

private:
    class Extension;
    struct Request
    {
        QString id;
        QString from;
        QString command;
        QString body;
    };

    bool handleIq(const QDomElement& element);
    bool handleMessage(const QDomElement& element);
    void answer(const Request& request, const AnswerRule& rule);
    void sendCommand(const SendAction& action);
    QString bodyText(const QJsonValue& body) const;
    void record(const QString& event, const QString& kind, const QString& type, const QString& id,
                const QString& peer, const QString& command, const QString& body);

    FixtureDevice m_device;
    QString m_resource;
    ServerAddress m_server;
    const RuleBook& m_rules;
    Recorder& m_recorder;
    QXmppClient m_client;
    // Filled from the commands received: who commanded the device last, and
    // the values a script's placeholders stand for.
    QString m_commander;
    QHash<QString, QString> m_placeholders;
    // Ids of the commands this device sent, until their answers come.
    QSet<QString> m_awaited;
    int m_sent = 0;
};

} // namespace devicesim
