#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>

namespace testsupport {

// A Prosody of our own on 127.0.0.1, in a temporary folder, on a free port, with
// TLS required and a throw-away CA that this process trusts (added to the
// default SSL configuration). One per test binary: starting one takes a while.
class XmppServer final
{
public:
    struct Options
    {
        bool streamManagement = false;
        // Off for a server whose certificate clients must refuse.
        bool trusted = true;
        // The name the certificate is made out to, when not the domain: a
        // server with a certificate from a trusted CA for another host.
        QString certificateName;
    };

    XmppServer();
    explicit XmppServer(Options options);
    ~XmppServer();
    Q_DISABLE_COPY_MOVE(XmppServer)

    static QString domain() { return QStringLiteral("kestrane.test"); }
    static QString host() { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.crt")); }

    // A lower-case name beginning with prefix that this server has not seen
    // (it keeps rosters and subscriptions between logins, so tests never reuse
    // an account). Lower case, as the server stores nodes.
    QString uniqueName(const QString& prefix);
    // Registers an account for this node; works while the server runs.
    void registerAccount(const QString& node, const QString& password);
    // Many accounts with one password, in about the time of one.
    void registerAccounts(const QStringList& nodes, const QString& password);
    // Makes the watcher receive the presence of every device, as if each had
    // approved its request; only for accounts that have not logged in yet.
    void subscribe(const QString& watcher, const QStringList& devices);

    void start();
    // SIGKILL: clients see the connection drop without a closing stream.
    void kill();
    // SIGSTOP / SIGCONT: the server keeps its sockets open and answers nothing.
    void freeze();
    void thaw();

private:
    QString runScript(const QStringList& arguments);
    // Starts Prosody and waits until it serves clients on the port; false
    // when another program holds the port (Prosody is stopped again).
    bool launch();
    // Points the configuration at another port.
    void movePort(quint16 port);

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QProcess m_process;
    bool m_frozen = false;
    int m_accounts = 0;
};

} // namespace testsupport
