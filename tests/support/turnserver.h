#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A coturn of our own on 127.0.0.1, on a free port, with one long-term
// credential, no TLS and no relay beyond loopback.
class TurnServer final
{
public:
    struct Options
    {
        // Binding answers carry XOR-MAPPED-ADDRESS only.
        bool xorMappedOnly = false;
        // Allocations one user may hold at once; 0 is the server's default (no limit).
        int userQuota = 0;
    };

    TurnServer();
    explicit TurnServer(Options options);
    ~TurnServer();
    Q_DISABLE_COPY_MOVE(TurnServer)

    static QString host() { return QStringLiteral("127.0.0.1"); }
    static QString user() { return QStringLiteral("tester"); }
    static QString password() { return QStringLiteral("turn-secret"); }
    static QString realm() { return QStringLiteral("kestrane.test"); }
    quint16 port() const { return m_port; }
    QString logFile() const { return m_dir.filePath(QStringLiteral("turnserver.log")); }

private:
    void waitUntilAnswering();

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QProcess m_process;
};

} // namespace testsupport
