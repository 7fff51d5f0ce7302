#pragma once

#include "xmpp/stanzas/loxicommandiq.h"
#include "xmpp/stanzas/loximessage.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QXmppClient.h>
#include <QXmppIq.h>

#include <memory>
#include <optional>
#include <vector>

namespace testsupport {

class XmppServer;

// A device on the test server: a plain QXmpp client logged in as
// <token>.<company> with a device resource ("windows", "osx-client",
// "loxi-remoting"). It accepts every subscription (unless told otherwise) and
// answers loxi commands as scripted per command name.
class DevicePeer final : public QObject
{
    Q_OBJECT

public:
    enum class Answer
    {
        Result,               // result with the scripted body (default: the request's body)
        ResultWithoutPayload, // bare result IQ
        ErrorWithPayload,     // error that still carries the loxi element with the scripted body
        ErrorWithoutPayload,  // bare error IQ
        Silent,               // no answer at all
    };
    enum class Subscriptions
    {
        Accept, // and ask back, as a device does
        Refuse,
        Ignore,
    };

    // Registers a new account on the server; the token is made unique there.
    DevicePeer(XmppServer& server, const QString& token, const QString& company,
               const QString& resource = QStringLiteral("windows"),
               Subscriptions subscriptions = Subscriptions::Accept);
    // count devices of one company with accounts registered at once (not
    // connected yet), for tests that need many.
    static std::vector<std::unique_ptr<DevicePeer>> many(XmppServer& server, const QString& token,
                                                         const QString& company, int count);
    // Logs every peer in at once and waits for all; false when one fails.
    static bool connectAll(const std::vector<std::unique_ptr<DevicePeer>>& peers);

    // Another resource of this peer's account (not connected yet).
    std::unique_ptr<DevicePeer> anotherResource(const QString& resource) const;
    ~DevicePeer() override;
    Q_DISABLE_COPY_MOVE(DevicePeer)

    // Logs in and waits for the session; false when that fails.
    bool connectAndWait(int timeoutMs = 20000);
    // Starts the login.
    void connectToServer();
    // Ends the session: the device goes offline.
    void disconnectFromServer() { m_client.disconnectFromServer(); }
    QString token() const { return m_token; }
    QString bareJid() const;
    QString fullJid() const;
    QXmppClient& client() { return m_client; }

    // An error answer carries the condition given, or service-unavailable with
    // the payload and item-not-found without.
    void script(const QString& command, Answer answer, const QString& body = {},
                std::optional<QXmppStanza::Error::Condition> condition = std::nullopt);

    // Sends a command to jid and returns its id.
    QString sendCommand(const QString& to, const QString& command, const QString& body,
                        QXmppIq::Type type = QXmppIq::Get);
    void sendLoxiMessage(const QString& to, const QString& command, const QString& body);
    // From now on accepts every file offered to this peer into folder, by
    // in-band bytestream only (everything stays on the XMPP connection).
    void acceptFiles(const QString& folder);

signals:
    void commandReceived(const LoxiCommandIq& iq);
    void answerReceived(const LoxiCommandIq& iq);
    void loxiMessageReceived(const LoxiMessage& message);
    // A file transfer ended: the file's path here, the sender's description and
    // whether it arrived whole.
    void fileReceived(const QString& path, const QString& description, bool complete);

private:
    struct Script
    {
        Answer answer = Answer::Result;
        QString body;
        std::optional<QXmppStanza::Error::Condition> condition;
    };
    class Extension;
    struct Registered
    {
    };
    struct SameAccount
    {
    };

    DevicePeer(SameAccount, const DevicePeer& other, const QString& resource);
    DevicePeer(Registered, XmppServer& server, const QString& token, const QString& company);
    void setUp();

    void answer(const LoxiCommandIq& request);

    XmppServer& m_server;
    QString m_token;
    QString m_company;
    QString m_resource;
    QString m_password = QStringLiteral("device-secret");
    Subscriptions m_subscriptions = Subscriptions::Accept;
    QXmppClient m_client;
    QHash<QString, Script> m_scripts;
};

} // namespace testsupport
