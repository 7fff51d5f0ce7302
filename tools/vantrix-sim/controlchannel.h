#pragma once

#include <QObject>
#include <QTcpServer>

#include <functional>

class QSocketNotifier;

// Command lines from standard input and, when asked for, from loopback TCP
// clients; each line gets one answer line on the channel it came from.
class ControlChannel final : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<QString(const QString& line)>;

    explicit ControlChannel(Handler handler, QObject* parent = nullptr);
    void readStandardInput();
    bool listen(quint16 port, QString& error);
    quint16 port() const { return m_server.serverPort(); }

Q_SIGNALS:
    // Standard input was a pipe and its writer has gone (a parent that started
    // us to drive us, and ended, perhaps without a word).
    void inputClosed();

private:
    void onStandardInput();
    void onNewConnection();

    Handler m_handler;
    QSocketNotifier* m_stdin = nullptr;
    QByteArray m_stdinBuffer;
    QTcpServer m_server;
};
