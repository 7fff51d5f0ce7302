#include "loxi-viewer/rspviewerwindow.h"

#include "common/constants/productconstants.h"
#include "common/telemetry/sentrellogger.h"
#include "loxi-viewer/mainapplication.h"
#include "loxi-viewer/viewerstatecontroller.h"

#include <QCloseEvent>
#include <QDebug>
#include <QJsonObject>
#include <QUrl>

using telemetry::sentrel::SentrelLogger;

RspViewerWindow::RspViewerWindow(MainApplication* application)
    : m_application(application), m_stateController(new ViewerStateController(this)),
      m_sessionId(application->sessionId())
{
    setObjectName(QStringLiteral("RspViewerWindow"));
    setWindowTitle(PRODUCT_NAME);
    setWindowFlags(Qt::Window);
    setCentralWidget(new QWidget(this));
    resize(1024, 768);
    m_stateController->showConnecting();
}

RspViewerWindow::~RspViewerWindow() = default;

void RspViewerWindow::setSessionLink(const SessionLink& link)
{
    const QString jid = link.scheme + QStringLiteral("://") + link.authority;
    if (m_hasLink) {
        qDebug() << (jid == m_linkJid ? "reset data with same Jid" : "reset data with different Jid");
        return;
    }
    m_hasLink = true;
    m_linkJid = jid;
    if (!link.valid)
        return;
    const QUrl url(link.link, QUrl::TolerantMode);
    m_agentId = url.userName().section(QLatin1Char('.'), 0, 0);
    m_subdomain = url.host().section(QLatin1Char('.'), 0, 0);
    SentrelLogger::instance().setFieldValues({{QStringLiteral("agentId"), m_agentId}});
}

bool RspViewerWindow::startConnection()
{
    if (m_connectionState == RspViewer::Connecting)
        return false;
    m_connectionState = RspViewer::Connecting;
    return true;
}

void RspViewerWindow::slotShowConnecting(const QString& connectionStateMessage)
{
    m_statusMessage = connectionStateMessage;
    m_connectionState = RspViewer::Connecting;
    Q_EMIT signalSendConnectionStatus(RspViewer::Connecting);
    SentrelLogger::instance().logInfo(
        {{QStringLiteral("name"), QStringLiteral("connecting")}, {QStringLiteral("message"), connectionStateMessage}});
}

void RspViewerWindow::slotShowDisconnected(const QString& connectionStateMessage)
{
    m_statusMessage = connectionStateMessage;
    m_connectionState = RspViewer::Disconnected;
    Q_EMIT signalSendConnectionStatus(RspViewer::Disconnected);
}

void RspViewerWindow::slotRemoteHostNameChanged(const QString& deviceName)
{
    m_deviceName = deviceName;
    setWindowTitle(QStringLiteral("%1 - %2").arg(deviceName, PRODUCT_NAME));
}

void RspViewerWindow::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        qWarning() << "closeEvent was called twice!!!. Second closeEvent was ignored.";
        event->ignore();
        return;
    }
    m_closing = true;
    SentrelLogger::instance().logEvent(QStringLiteral("closing"), QString());
    hide();
    if (m_stateController->state() == ViewerStateController::WaitingForApproval)
        m_application->sendApprovalCancel();
    m_application->sendAboutToClose();
    // Nothing is connected to the remote side yet, so nothing has to be waited for.
    event->accept();
}
