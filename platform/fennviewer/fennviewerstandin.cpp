#include "fennviewerstandin.h"

#include <QCloseEvent>
#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

FennViewerStandIn::FennViewerStandIn(const QString& uuid, quint16 port, bool authSucceeds)
    : m_uuid(uuid), m_port(port), m_authSucceeds(authSucceeds)
{
    m_window.setObjectName(QStringLiteral("fennViewerWindow"));
    m_window.setMinimumSize(360, 120);
    m_window.setAlignment(Qt::AlignCenter);
    m_window.installEventFilter(this);
    updateWindow();
    connect(&m_socket, &QTcpSocket::connected, this, [this] { send(QStringLiteral("AUTH"), m_uuid); });
    connect(&m_socket, &QTcpSocket::readyRead, this, &FennViewerStandIn::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] { Q_EMIT finished(0); });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A remote close is left to the disconnected handler, which reports 0. Other socket errors
        // end with 1.
        if (error != QAbstractSocket::RemoteHostClosedError) {
            qWarning().noquote() << "FennViewer: connection failed:" << m_socket.errorString();
            Q_EMIT finished(1);
        }
    });
}

void FennViewerStandIn::start()
{
    m_socket.connectToHost(QHostAddress::LocalHost, m_port);
}

void FennViewerStandIn::onReadyRead()
{
    m_input += m_socket.readAll();
    int end;
    while ((end = m_input.indexOf('\0')) >= 0) {
        // Only the first colon splits, so a payload may contain colons. A message without a colon
        // is all word, with an empty payload.
        const QString text = QString::fromUtf8(m_input.left(end));
        m_input.remove(0, end + 1);
        const int colon = text.indexOf(QLatin1Char(':'));
        onMessage((colon < 0 ? text : text.left(colon)).trimmed(),
                  colon < 0 ? QString() : text.mid(colon + 1).trimmed());
        // After CLOSE, the rest of the buffer is left unread.
        if (m_closing)
            return;
    }
    // Only the unterminated tail remains here, so this bounds the one message still arriving.
    if (m_input.size() > MAX_MESSAGE_BYTES) {
        qWarning() << "FennViewer: message too long, leaving";
        Q_EMIT finished(1);
    }
}

void FennViewerStandIn::onMessage(const QString& word, const QString& payload)
{
    qDebug().noquote() << "FennViewer received" << word;
    if (word == QLatin1String("START")) {
        send(m_authSucceeds ? QStringLiteral("FENN_AUTH_SUCCEEDED") : QStringLiteral("FENN_AUTH_FAILED"));
    } else if (word == QLatin1String("DEVICE_INFO")) {
        m_deviceName =
            QJsonDocument::fromJson(payload.toUtf8()).object().value(QStringLiteral("deviceName")).toString();
        updateWindow();
    } else if (word == QLatin1String("MORVAUSER")) {
        m_technician = payload;
        updateWindow();
    } else if (word == QLatin1String("SHOW")) {
        m_window.show();
        m_window.raise();
        m_window.activateWindow();
    } else if (word == QLatin1String("CLOSE")) {
        closeViewer();
    }
}

void FennViewerStandIn::send(const QString& word, const QString& payload)
{
    m_socket.write(word.toUtf8() + ':' + payload.toUtf8() + '\0');
}

void FennViewerStandIn::closeViewer()
{
    if (m_closing)
        return;
    m_closing = true;
    m_window.hide();
    send(QStringLiteral("ABOUT_TO_CLOSE"), QStringLiteral("0"));
    m_socket.flush();
    // The notice is flushed and waited on for up to three seconds, so it leaves before finished is
    // emitted.
    m_socket.waitForBytesWritten(3000);
    Q_EMIT finished(0);
}

void FennViewerStandIn::updateWindow()
{
    m_window.setWindowTitle(m_deviceName.isEmpty() ? QStringLiteral("FennViewer")
                                                   : QStringLiteral("FennViewer - %1").arg(m_deviceName));
    m_window.setText(m_technician.isEmpty() ? QStringLiteral("Session %1").arg(m_uuid)
                                            : QStringLiteral("Session %1\n%2").arg(m_uuid, m_technician));
}

bool FennViewerStandIn::eventFilter(QObject* watched, QEvent* event)
{
    // The close event is passed on, not swallowed, so the label still closes.
    if (watched == &m_window && event->type() == QEvent::Close)
        closeViewer();
    return QObject::eventFilter(watched, event);
}
