/*
 * Drives the attached window's connection page and remote view. Each show method puts up the page
 * or view for one state and then records that state through setState, which also logs it. showPage
 * is the shared path for the page states. It first drops any approval animation, so at most one
 * animation lives, and only after showWaitingForApproval. A window must be attached before any
 * show method runs.
 */
#include "loxi-viewer/viewerstatecontroller.h"

#include "loxi-viewer/connectionprocesswidget.h"
#include "loxi-viewer/paintedanimation.h"
#include "loxi-viewer/rspviewerwindow.h"
#include "loxi-viewer/viewerartwork.h"

#include <QDebug>
#include <QLabel>
#include <QPushButton>

using namespace std::chrono_literals;

namespace {
constexpr auto APPROVAL_FRAME_INTERVAL = 90ms;
}

ViewerStateController::ViewerStateController(QObject* parent) : QObject(parent) {}

ViewerStateController::~ViewerStateController() = default;

void ViewerStateController::showConnecting()
{
    showPage(tr("Connecting to remote host..."), viewerartwork::connectingIcon(), false);
    setState(Connecting);
}

void ViewerStateController::showWaitingForApproval()
{
    // The page gets no icon here; the animation's frames fill the label instead.
    showPage(tr("Waiting for approval..."), QPixmap(), true);
    // A fresh animation each time the page is entered.
    m_approvalAnimation = new PaintedAnimation(&viewerartwork::approvalFrame, viewerartwork::SPINNER_FRAMES,
                                               APPROVAL_FRAME_INTERVAL, this);
    QLabel* icon = m_window->connectionPage()->statusIco();
    connect(m_approvalAnimation, &PaintedAnimation::frameChanged, icon, &QLabel::setPixmap);
    m_approvalAnimation->start();
    setState(WaitingForApproval);
}

void ViewerStateController::showRejected()
{
    showPage(tr("Remote control rejected"), viewerartwork::rejectedIcon(), false);
    setState(Rejected);
}

void ViewerStateController::showRejectedByTimeout()
{
    showPage(tr("The customer did not allow remote connection within a given time-out period"),
             viewerartwork::rejectedIcon(), false);
    setState(RejectedByTimeout);
}

void ViewerStateController::showDisconnected()
{
    m_window->leaveFullScreen();
    const QString message = m_window->statusMessage();
    // The window's status message, when it has one, replaces the default headline.
    showPage(message.isEmpty() ? tr("You are disconnected") : message, viewerartwork::rejectedIcon(), false);
    setState(Disconnected);
}

void ViewerStateController::showConnected()
{
    dropAnimation();
    m_window->showRemoteView();
    setState(Connected);
}

void ViewerStateController::showPage(const QString& headline, const QPixmap& icon, bool cancel)
{
    dropAnimation();
    m_window->showConnectionPage();
    ConnectionProcessWidget* page = m_window->connectionPage();
    page->statusIco()->setPixmap(icon);
    page->setTexts(headline, QString());
    page->setCancelVisible(cancel);
}

void ViewerStateController::dropAnimation()
{
    // Deleting the animation also cuts its connection to the icon label, so no stale frame lands
    // on a later page's icon.
    delete m_approvalAnimation;
    m_approvalAnimation = nullptr;
}

void ViewerStateController::setState(State state)
{
    qDebug() << "Connection page:" << state;
    m_state = state;
}
