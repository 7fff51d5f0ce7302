/*
 * Runs scripted devices on the test XMPP server. Each DevicePeer owns a QXmppClient to which setUp
 * adds an Extension. The extension catches loxi command IQs and loxi messages and re-emits them as
 * the peer's signals. For get or set commands it also calls answer, which replies according to the
 * Script stored under the command's name. The constructors differ only in how the account comes to
 * exist: registered here under a unique token, shared with another peer, or registered in one
 * batch by many. Connecting is a separate step, done per peer or for a whole batch with
 * connectAll.
 */
#include "tests/support/devicepeer.h"

#include "tests/support/xmppserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QXmppClientExtension.h>
#include <QXmppConfiguration.h>
#include <QXmppRosterManager.h>
#include <QXmppTransferManager.h>

namespace testsupport {

// Sees the stanzas the client receives; returning true claims a stanza so QXmpp's other handlers
// skip it.
class DevicePeer::Extension final : public QXmppClientExtension
{
public:
    explicit Extension(DevicePeer& peer) : m_peer(peer) {}

    bool handleStanza(const QDomElement& element) override
    {
        // An IQ that is not a loxi command falls through to false and is handled by QXmpp as
        // usual.
        if (element.tagName() == QLatin1String("iq") && LoxiCommandIq::isLoxiCommandIq(element)) {
            LoxiCommandIq iq;
            iq.parse(element);
            // Get and set are requests that need a reply; result and error IQs answer commands
            // this peer sent with sendCommand, so they only go out as answerReceived.
            if (iq.type() == QXmppIq::Get || iq.type() == QXmppIq::Set) {
                // Listeners hear the request before the scripted reply is sent.
                emit m_peer.commandReceived(iq);
                m_peer.answer(iq);
            } else {
                emit m_peer.answerReceived(iq);
            }
            return true;
        }
        if (element.tagName() == QLatin1String("message")) {
            LoxiMessage message;
            message.parse(element);
            // Messages without loxi content return false and reach QXmpp's normal message
            // handling.
            if (message.isLoxi()) {
                emit m_peer.loxiMessageReceived(message);
                return true;
            }
        }
        return false;
    }

private:
    DevicePeer& m_peer;
};

DevicePeer::DevicePeer(XmppServer& server, const QString& token, const QString& company,
                       const QString& resource, Subscriptions subscriptions)
    : m_server(server), m_company(company.toLower()), m_resource(resource), m_subscriptions(subscriptions)
{
    // Two peers built with the same token still get different accounts; the node is the unique
    // token, a dot and the lower-cased company.
    m_token = server.uniqueName(token);
    m_server.registerAccount(m_token + QLatin1Char('.') + m_company, m_password);
    setUp();
}

// Shares other's account: nothing is registered, and token, company and subscription policy are
// copied, so only the resource differs.
DevicePeer::DevicePeer(SameAccount, const DevicePeer& other, const QString& resource)
    : m_server(other.m_server), m_token(other.m_token), m_company(other.m_company), m_resource(resource),
      m_subscriptions(other.m_subscriptions)
{
    setUp();
}

// Used by many, which registers the accounts afterwards in one batch; the subscription policy
// keeps its Accept default.
DevicePeer::DevicePeer(Registered, XmppServer& server, const QString& token, const QString& company)
    : m_server(server), m_token(token), m_company(company), m_resource(QStringLiteral("windows"))
{
    setUp();
}

std::vector<std::unique_ptr<DevicePeer>> DevicePeer::many(XmppServer& server, const QString& token,
                                                          const QString& company, int count)
{
    const QString companyKey = company.toLower();
    // One unique prefix per batch; with count 3 the tokens are prefix-0, prefix-1 and prefix-2.
    const QString prefix = server.uniqueName(token);
    std::vector<std::unique_ptr<DevicePeer>> peers;
    QStringList nodes;
    for (int i = 0; i < count; ++i) {
        const QString peerToken = prefix + QLatin1Char('-') + QString::number(i);
        nodes << peerToken + QLatin1Char('.') + companyKey;
        peers.push_back(
            std::unique_ptr<DevicePeer>(new DevicePeer(Registered{}, server, peerToken, companyKey)));
    }
    // Every peer has the same default password, so the first one's stands for all; with count 0
    // nothing is registered.
    if (!peers.empty())
        server.registerAccounts(nodes, peers.front()->m_password);
    return peers;
}

bool DevicePeer::connectAll(const std::vector<std::unique_ptr<DevicePeer>>& peers)
{
    // The lambdas below capture these stack counters by reference, which is why they are
    // disconnected before returning.
    int connected = 0;
    int failed = 0;
    for (const auto& peer : peers) {
        // The client is the context object, so these connections can be removed below by receiver
        // with a null slot.
        connect(&peer->m_client, &QXmppClient::connected, &peer->m_client, [&connected] { ++connected; });
        connect(&peer->m_client, &QXmppClient::error, &peer->m_client, [&failed] { ++failed; });
        peer->connectToServer();
    }
    const int total = int(peers.size());
    QDeadlineTimer deadline(120000);
    // Runs the event loop until every peer has reported connected or error, or 120 seconds pass.
    while (connected + failed < total && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    for (const auto& peer : peers) {
        // Drops the counting lambdas before the counters go out of scope, so a later signal cannot
        // touch them.
        disconnect(&peer->m_client, &QXmppClient::connected, &peer->m_client, nullptr);
        disconnect(&peer->m_client, &QXmppClient::error, &peer->m_client, nullptr);
    }
    // A peer that reported an error, or that reported nothing before the deadline, makes this
    // false.
    return connected == total;
}

std::unique_ptr<DevicePeer> DevicePeer::anotherResource(const QString& resource) const
{
    return std::unique_ptr<DevicePeer>(new DevicePeer(SameAccount{}, *this, resource));
}

// Called by every constructor, so extra resources and batch members also handle loxi stanzas and
// keep the subscription policy.
void DevicePeer::setUp()
{
    m_client.addExtension(new Extension(*this));
    // Refuse turns down each request as it arrives; Accept relies on auto-accept in
    // connectToServer, and Ignore leaves requests unanswered.
    if (m_subscriptions == Subscriptions::Refuse) {
        auto* roster = m_client.findExtension<QXmppRosterManager>();
        connect(roster, &QXmppRosterManager::subscriptionReceived, this,
                [roster](const QString& bareJid) { roster->refuseSubscription(bareJid); });
    }
}

DevicePeer::~DevicePeer()
{
    m_client.disconnectFromServer();
}

QString DevicePeer::bareJid() const
{
    // For token t and company k this is t.k@ followed by the test domain, the same node used to
    // register and log in.
    return m_token + QLatin1Char('.') + m_company + QLatin1Char('@') + XmppServer::domain();
}

QString DevicePeer::fullJid() const
{
    return bareJid() + QLatin1Char('/') + m_resource;
}

bool DevicePeer::connectAndWait(int timeoutMs)
{
    QSignalSpy connected(&m_client, &QXmppClient::connected);
    connectToServer();
    return connected.wait(timeoutMs);
}

void DevicePeer::connectToServer()
{
    QXmppConfiguration configuration;
    configuration.setHost(XmppServer::host());
    configuration.setPort(m_server.port());
    configuration.setDomain(XmppServer::domain());
    configuration.setUser(m_token + QLatin1Char('.') + m_company);
    configuration.setPassword(m_password);
    configuration.setResource(m_resource);
    configuration.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    configuration.setAutoAcceptSubscriptions(m_subscriptions == Subscriptions::Accept);
    // With auto-reconnection off, a session that drops or fails stays down until a test connects
    // again.
    configuration.setAutoReconnectionEnabled(false);
    m_client.connectToServer(configuration);
}

void DevicePeer::script(const QString& command, Answer answer, const QString& body,
                        std::optional<QXmppStanza::Error::Condition> condition)
{
    // A later script for the same command replaces the earlier one.
    m_scripts.insert(command, {answer, body, condition});
}

QString DevicePeer::sendCommand(const QString& to, const QString& command, const QString& body,
                                QXmppIq::Type type)
{
    LoxiCommandIq iq;
    iq.setType(type);
    iq.setTo(to);
    iq.setCommand(command);
    iq.setBody(body);
    m_client.sendPacket(iq);
    // The reply to this command carries the same id, so callers can match it in answerReceived.
    return iq.id();
}

void DevicePeer::sendLoxiMessage(const QString& to, const QString& command, const QString& body)
{
    LoxiMessage message;
    message.setTo(to);
    message.setCommand(command);
    message.setBody(body);
    m_client.sendPacket(message);
}

void DevicePeer::acceptFiles(const QString& folder)
{
    // One transfer manager per client: a second call keeps the first folder.
    if (m_client.findExtension<QXmppTransferManager>())
        return;
    auto* transfers = new QXmppTransferManager;
    transfers->setSupportedMethods(QXmppTransferJob::InBandMethod);
    m_client.addExtension(transfers);
    connect(transfers, &QXmppTransferManager::fileReceived, this, [this, folder](QXmppTransferJob* job) {
        // Only the last component of the offered name is kept, so the file always lands directly
        // in folder.
        const QString path = folder + QLatin1Char('/') + QFileInfo(job->fileName()).fileName();
        // Our own file, closed (so flushed) before anyone hears of it.
        auto* file = new QFile(path, job);
        // The file is parented to the job and dies with it; if it cannot be created the offer is
        // aborted and no fileReceived follows.
        if (!file->open(QIODevice::WriteOnly)) {
            job->abort();
            return;
        }
        // complete is true only when the job ended without error; deleting the job later also
        // deletes the file object.
        connect(job, &QXmppTransferJob::finished, this, [this, job, file] {
            file->close();
            emit fileReceived(file->fileName(), job->fileInfo().description(),
                              job->error() == QXmppTransferJob::NoError);
            job->deleteLater();
        });
        job->accept(file);
    });
}

void DevicePeer::answer(const LoxiCommandIq& request)
{
    // An unscripted command gets a default Script, so it is answered with a Result echoing the
    // request's body.
    const Script script = m_scripts.value(request.command());
    switch (script.answer) {
    case Answer::Silent:
        return;
    case Answer::Result:
    case Answer::ErrorWithPayload: {
        LoxiCommandIq reply;
        reply.setId(request.id());
        reply.setTo(request.from());
        reply.setCommand(request.command());
        // A null scripted body, as script's default gives, echoes the request's body; an empty
        // non-null body is sent empty.
        reply.setBody(script.body.isNull() ? request.body() : script.body);
        if (script.answer == Answer::Result) {
            reply.setType(QXmppIq::Result);
        } else {
            reply.setType(QXmppIq::Error);
            reply.setError(
                QXmppStanza::Error(QXmppStanza::Error::Cancel,
                                   script.condition.value_or(QXmppStanza::Error::ServiceUnavailable)));
        }
        m_client.sendPacket(reply);
        return;
    }
    case Answer::ResultWithoutPayload:
    case Answer::ErrorWithoutPayload: {
        // A plain QXmppIq carries no loxi element, so the reply holds only the id, the addressee
        // and, for errors, the cancel condition.
        QXmppIq reply(script.answer == Answer::ResultWithoutPayload ? QXmppIq::Result : QXmppIq::Error);
        reply.setId(request.id());
        reply.setTo(request.from());
        if (script.answer == Answer::ErrorWithoutPayload)
            reply.setError(QXmppStanza::Error(QXmppStanza::Error::Cancel,
                                              script.condition.value_or(QXmppStanza::Error::ItemNotFound)));
        m_client.sendPacket(reply);
        return;
    }
    }
}

} // namespace testsupport
