#pragma once

#include <QByteArray>
#include <QLabel>
#include <QObject>
#include <QString>
#include <QTcpSocket>

// The older viewer as the controller meets it: it connects to the
// controller's local port, names its session, answers the start with the
// outcome of its own sign-in to the device, and shows a small window when
// asked. It speaks the channel's NUL-terminated "WORD:payload" messages.
class FennViewerStandIn final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FennViewerStandIn)

public:
    // A message longer than this, without its NUL, ends the connection.
    static constexpr int MAX_MESSAGE_BYTES = 1024 * 1024;

    // authSucceeds: what the viewer reports after START.
    FennViewerStandIn(const QString& uuid, quint16 port, bool authSucceeds);

    void start();
    QLabel& window() { return m_window; }

Q_SIGNALS:
    // The viewer is done: the controller asked it to close, went away, or the window was closed.
    void finished(int exitCode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onReadyRead();
    void onMessage(const QString& word, const QString& payload);
    void send(const QString& word, const QString& payload = QString());
    void closeViewer();
    void updateWindow();

    QString m_uuid;
    quint16 m_port;
    bool m_authSucceeds;
    QTcpSocket m_socket;
    QByteArray m_input;
    QLabel m_window;
    QString m_deviceName;
    QString m_technician;
    bool m_closing = false;
};
