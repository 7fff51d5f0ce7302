#include "xmpp/client/loxixmppclientbase.h"

#include "common/constants/productconstants.h"
#include "common/protocol/protocolversion.h"
#include "common/settings/globalsettings.h"
#include "xmpp/client/loxixmppcommandextention.h"
#include "xmpp/client/loxixmppreconnectpolicy.h"
#include "xmpp/client/loxixmpprostermanager.h"
#include "xmpp/client/streamfeaturesfilter.h"
#include "xmpp/client/streamreadgate.h"
#include "xmpp/client/testseams.h"
#include "xmpp/client/trafficlog.h"

#include <QLoggingCategory>
#include <QSslSocket>
#include <QSysInfo>
#include <QVariantMap>
#include <QXmppClientExtension.h>
#include <QXmppMessage.h>
#include <QXmppTransferManager.h>
#include <QXmppUtils.h>

using namespace std::chrono_literals;

LoxiXmppClientBase::LoxiXmppClientBase()
{
    qRegisterMetaType<ConnectionState>("LoxiXmppClientBase::ConnectionState");
    qRegisterMetaType<QList<ConnectionState>>("QList<LoxiXmppClientBase::ConnectionState>");
    qRegisterMetaType<QList<QJsonObject>>("QList<QJsonObject>");
    qRegisterMetaType<QXmppPresence::Type>("QXmppPresence::Type");
    qRegisterMetaType<QXmppPresence>("QXmppPresence");
    loxixmpp::trustExtraCa();
    setUpClient();
}

LoxiXmppClientBase::~LoxiXmppClientBase()
{
    for (const auto& handler : qAsConst(m_commandHandlers)) {
        if (handler)
            handler->detachClient();
    }
    for (const auto& handler : qAsConst(m_responseHandlers)) {
        if (handler)
            handler->detachClient();
    }
    disconnect();
    // Nothing the library does from here on may reach this half-destroyed
    // object (a derived class has already gone).
    QObject::disconnect(m_client, nullptr, this, nullptr);
    const QList<QXmppClientExtension*> extensions = m_client->extensions();
    for (QXmppClientExtension* extension : extensions)
        QObject::disconnect(extension, nullptr, this, nullptr);
    m_reconnectPolicy->setEnabled(false);
    if (m_client->isConnected()) {
        m_commandExtension->clearPendingIds();
        m_client->disconnectFromServer();
    }
    m_commandHandlers.clear();
    m_responseHandlers.clear();
    // This object may be destroyed from a slot of a signal that the client's
    // socket is still emitting; the library objects must outlive that call.
    m_client->deleteLater();
}

void LoxiXmppClientBase::setUpClient()
{
    delete m_client;
    m_client = new QXmppClient;

    // The stream management offer must be gone before the library reads the
    // features, so this filter runs first.
    m_client->insertExtension(0, new StreamFeaturesFilter);

    m_rosterManager = new LoxiXmppRosterManager(m_client);
    m_rosterManager->setAutoSubscribe(true);
    connect(m_rosterManager, &QXmppRosterManager::itemAdded, m_rosterManager,
            &LoxiXmppRosterManager::onItemAdded);
    m_client->addExtension(m_rosterManager);

    m_commandExtension = new LoxiXmppCommandExtention;
    m_transferManager = new QXmppTransferManager;
    m_client->addExtension(m_commandExtension);
    m_client->addExtension(m_transferManager);

    // Only the library's own roster manager goes; the TLS manager it creates
    // first does the STARTTLS step.
    m_client->removeExtension(m_client->findExtension<QXmppRosterManager>());

    // The stream's socket: the library offers no other way to cut a connection
    // that is still being set up.
    m_socket = m_client->findChild<QSslSocket*>();
    StreamReadGate::install(m_client);

    // The library's own reconnection would race this policy.
    m_reconnectPolicy = new LoxiXmppReconnectPolicy(m_client);

    connect(m_client, &QXmppClient::connected, this, &LoxiXmppClientBase::onXmppConnected);
    connect(m_client, &QXmppClient::disconnected, this, &LoxiXmppClientBase::onClientDisconnected);
    connect(m_client, &QXmppClient::stateChanged, this, &LoxiXmppClientBase::onClientStateChanged);
    connect(m_client, &QXmppClient::error, this, &LoxiXmppClientBase::onXmppError);
    connect(m_client, &QXmppClient::presenceReceived, this, &LoxiXmppClientBase::onPresenceReceived);
    connect(this, &LoxiXmppClientBase::sigPresenceStateChanged, this,
            &LoxiXmppClientBase::onPresenceStateChanged);
    connect(m_client, &QXmppClient::messageReceived, this, &LoxiXmppClientBase::onMessageReceived);
    connect(m_client, &QXmppClient::iqReceived, this, &LoxiXmppClientBase::onIqReceived);
    connect(m_client, &QXmppClient::logMessage, this, &LoxiXmppClientBase::onLogMessage);
    connect(m_rosterManager, &QXmppRosterManager::rosterReceived, this, &LoxiXmppClientBase::rosterReceived);
    connect(m_rosterManager, &QXmppRosterManager::subscriptionReceived, this,
            &LoxiXmppClientBase::onSubscriptionReceived);
    connect(m_commandExtension, &LoxiXmppCommandExtention::sigLoxiCommand, this,
            &LoxiXmppClientBase::onLoxiCommand);
    connect(m_commandExtension, &LoxiXmppCommandExtention::sigLoxiCommandResponse, this,
            &LoxiXmppClientBase::onLoxiCommandResponse);

    emit sigClientCreated();
}

bool LoxiXmppClientBase::connectToPoint(const LoxiXmppClientPointInfo& point)
{
    m_point = point;
    const LoxiXmppClientAccount account(point);
    m_ownBareJid = QXmppUtils::jidToBareJid(account.fullJid);
    m_connectionState = {point, ConnectionState::Connecting, QXmppClient::NoError};
    m_disconnectReported = false;
    m_reconnectPolicy->cancel();
    m_client->connectToServer(makeConfiguration(account), QXmppPresence(QXmppPresence::Available));
    return true;
}

bool LoxiXmppClientBase::disconnectClient()
{
    m_commandExtension->clearPendingIds();
    m_reconnectPolicy->cancel();
    const bool sessionUp = m_client->isConnected();
    m_client->disconnectFromServer();
    // A socket closed gracefully in the middle of its TLS handshake stays in
    // the closing state for good, and every later connect fails. Before the
    // session is up there is nothing to flush.
    if (!sessionUp && m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_socket->abort();
        // The cut is reported as an error; it must not bring the connection back.
        m_reconnectPolicy->cancel();
    }
    return true;
}

bool LoxiXmppClientBase::isWatched(const QString&, const QString&)
{
    return true;
}

QXmppConfiguration LoxiXmppClientBase::makeConfiguration(const LoxiXmppClientAccount& account)
{
    QXmppConfiguration configuration;
    const loxixmpp::XmppTestSeams& seams = loxixmpp::xmppTestSeams();
    configuration.setHost(seams.host.isEmpty() ? account.host : seams.host);
    configuration.setDomain(account.domain);
    configuration.setUser(account.node);
    configuration.setPassword(account.password);
    configuration.setPort(seams.port != 0 ? seams.port : account.port);
    configuration.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    configuration.setIgnoreSslErrors(false);
    configuration.setAutoAcceptSubscriptions(false);
    configuration.setKeepAliveInterval(60);
    configuration.setKeepAliveTimeout(50);
    if (!account.resource.isEmpty())
        configuration.setResource(account.resource);
    // Reconnection is this product's own policy (LoxiXmppReconnectPolicy).
    configuration.setAutoReconnectionEnabled(false);
    return configuration;
}

bool LoxiXmppClientBase::registerCommandHandler(const QString& key,
                                                const QSharedPointer<LoxiXmpp::ICommandHandler>& handler)
{
    if (m_commandHandlers.contains(key))
        return false;
    m_commandHandlers.insert(key, handler);
    if (handler)
        handler->attachClient(this);
    return true;
}

bool LoxiXmppClientBase::registerResponseHandler(
    const QString& key, const QSharedPointer<LoxiXmpp::ICommandResponseHandler>& handler)
{
    if (m_responseHandlers.contains(key))
        return false;
    m_responseHandlers.insert(key, handler);
    if (handler)
        handler->attachClient(this);
    return true;
}

void LoxiXmppClientBase::sendLoxiCommand(const LoxiCommandIq& iq, std::chrono::milliseconds timeout)
{
    m_commandExtension->sendLoxiCommand(iq, timeout);
}

void LoxiXmppClientBase::sendLoxiCommandResponse(const LoxiCommandIq& iq, const QString& body)
{
    LoxiCommandIq answer;
    answer.setCommand(iq.command());
    answer.setBody(body);
    answer.setTo(iq.from());
    answer.setId(iq.id());
    answer.setType(QXmppIq::Result);
    m_commandExtension->sendLoxiCommand(answer, 0ms);
}

void LoxiXmppClientBase::sendLoxiCommandResponse(const LoxiCommandIq& iq)
{
    sendLoxiCommandResponse(iq, QString());
}

void LoxiXmppClientBase::onLoxiCommand(const LoxiCommandIq& iq)
{
    for (const auto& handler : qAsConst(m_commandHandlers)) {
        if (handler && handler->handleCommand(iq))
            return;
    }
    emit sigLoxiCommand(iq);
}

void LoxiXmppClientBase::onLoxiCommandResponse(const LoxiCommandIq& iq)
{
    for (const auto& handler : qAsConst(m_responseHandlers)) {
        if (handler && handler->handleCommandResponse(iq))
            return;
    }
    emit sigLoxiCommandResponse(iq);
}

void LoxiXmppClientBase::onPresenceReceived(const QXmppPresence& presence)
{
    const QString bareJid = QXmppUtils::jidToBareJid(presence.from());
    const QString resource = QXmppUtils::jidToResource(presence.from());
    if (bareJid.isEmpty() || !isWatched(bareJid, resource))
        return;
    if (presence.type() == QXmppPresence::Available || presence.type() == QXmppPresence::Unavailable)
        emit sigPresenceStateChanged(bareJid, resource, presence.type(), presence);
}

void LoxiXmppClientBase::onPresenceStateChanged(const QString&, const QString&, QXmppPresence::Type,
                                                const QXmppPresence&)
{}

void LoxiXmppClientBase::onSubscriptionReceived(const QString& bareJid)
{
    m_rosterManager->acceptSubscription(bareJid, QString());
}

void LoxiXmppClientBase::onMessageReceived(const QXmppMessage& message)
{
    qDebug() << "onMessageReceived" << loxixmpp::loggableStanza(message.body()) << message.from();
}

void LoxiXmppClientBase::onIqReceived(const QXmppIq& iq)
{
    qDebug() << "onIqReceived" << iq.id() << iq.from() << iq.to();
}

void LoxiXmppClientBase::onXmppConnected()
{
    // The server may have changed the case of the node: its bind answer is what
    // stanzas addressed to us carry.
    const QString boundJid = m_client->configuration().jidBare();
    if (!boundJid.isEmpty())
        m_ownBareJid = boundJid;
    m_connectionState.state = ConnectionState::Connected;
    m_connectionState.error = QXmppClient::NoError;
    m_disconnectReported = false;
    // Commands are small and often follow an answer at once: with Nagle's
    // algorithm the second waits for the server's delayed acknowledgement of
    // the first (about 20 ms).
    if (m_socket)
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    emit xmppConnected();
}

void LoxiXmppClientBase::onXmppError(QXmppClient::Error error)
{
    m_connectionState.state = ConnectionState::Disconnected;
    m_connectionState.error = error;
    qWarning().noquote().nospace() << "Xmpp Error: " << int(error)
                                   << " socket error: " << m_client->socketErrorString();
    emit xmppError(error);
}

void LoxiXmppClientBase::onLogMessage(QXmppLogger::MessageType type, const QString& text)
{
    switch (type) {
    case QXmppLogger::ReceivedMessage:
        qDebug().noquote() << "Message Received: [" << loxixmpp::loggableStanza(text) << "] end msg";
        break;
    case QXmppLogger::SentMessage:
        qDebug().noquote() << "Message Sent: " << loxixmpp::loggableStanza(text);
        break;
    default:
        qDebug().noquote() << "Message any : " << loxixmpp::loggableStanza(text);
        break;
    }
}

void LoxiXmppClientBase::onXmppDisconnected()
{
    // A failed connection ends with the error first and the disconnect after
    // it: the error must stay visible, or the user sees a plain disconnect.
    if (m_connectionState.state != ConnectionState::Disconnected)
        m_connectionState.error = QXmppClient::NoError;
    m_connectionState.state = ConnectionState::Disconnected;
    m_disconnectReported = true;
    emit xmppDisconnected();
}

void LoxiXmppClientBase::onClientDisconnected()
{
    if (!m_disconnectReported)
        onXmppDisconnected();
}

void LoxiXmppClientBase::onClientStateChanged(QXmppClient::State state)
{
    switch (state) {
    case QXmppClient::ConnectingState:
        // A new attempt (also one of the reconnect policy) ends with its own report.
        m_disconnectReported = false;
        break;
    case QXmppClient::DisconnectedState:
        // A connection dropped while it is being set up (during the TLS
        // handshake, say) ends without disconnected or error from the library.
        if (m_connectionState.state != ConnectionState::Disconnected && !m_disconnectReported)
            onXmppDisconnected();
        break;
    case QXmppClient::ConnectedState:
        break;
    }
}

QJsonObject LoxiXmppClientBase::buildHostInfo() const
{
    QVariantMap info;
    info.insert(QStringLiteral("morva_user"), m_morvaUser);
    info.insert(QStringLiteral("user"), common::settings::readUserNameVariable());
    info.insert(QStringLiteral("host"), common::settings::localHostName());
    info.insert(QStringLiteral("client_type"), m_clientType);
    info.insert(QStringLiteral("loxi_protocol_ver"), loxiProtocolVersion().text);
    info.insert(QStringLiteral("qel_control_ver"), PRODUCT_VERSION);
    info.insert(QStringLiteral("morva_os_type"), 3);
    info.insert(QStringLiteral("cpu_architecture"), QSysInfo::currentCpuArchitecture());
    info.insert(QStringLiteral("os_type"), QSysInfo::productType());
    info.insert(QStringLiteral("os_version"), QSysInfo::productVersion());
    info.insert(QStringLiteral("os_desc"),
                QStringLiteral("%1 (%2, %3)")
                    .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion()));
    return QJsonObject::fromVariantMap(info);
}
