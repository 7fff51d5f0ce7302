#include "loxi-viewer/viewerstatecontroller.h"

#include <QDebug>

ViewerStateController::ViewerStateController(QObject* parent) : QObject(parent) {}

ViewerStateController::~ViewerStateController() = default;

void ViewerStateController::showConnecting()
{
    setState(Connecting);
}

void ViewerStateController::showWaitingForApproval()
{
    setState(WaitingForApproval);
}

void ViewerStateController::showRejected()
{
    setState(Rejected);
}

void ViewerStateController::showRejectedByTimeout()
{
    setState(RejectedByTimeout);
}

void ViewerStateController::setState(State state)
{
    qDebug() << "Connection page:" << state;
    m_state = state;
}
