/*
 * Wraps QApplication with one message window per identifier. initMessageWindow replaces that
 * window and forwards its two signals. The send calls pass through to it and fail while none
 * exists. FileOpen events become fileOpenRequest, and activateWindow brings the activation window
 * forward when the word is "activate".
 */
#include "common/singleapp/qtsingleapplication.h"

#include "common/singleapp/messagewidgetwin.h"

#include <QDebug>
#include <QFileOpenEvent>
#include <QWidget>

namespace SharedTools {

QtSingleApplication::QtSingleApplication(int& argc, char** argv) : QApplication(argc, argv) {}

QtSingleApplication::~QtSingleApplication() = default;

void QtSingleApplication::initMessageWindow(const QString& identifier)
{
    // Clears any activation window chosen for the previous identifier.
    m_activationWindow = nullptr;
    m_appId = identifier;
    // The old window goes first, so that its lock is free for the new one.
    m_messageWindow.reset();
    m_messageWindow = std::make_unique<MessageWidgetWin>(identifier);
    // Creating the native surface is what lets a lock-holding window start listening.
    m_messageWindow->create();
    connect(m_messageWindow.get(), &MessageWidgetWin::messageReceived, this,
            &QtSingleApplication::messageReceived);
    connect(m_messageWindow.get(), &MessageWidgetWin::messageCopyDataReceived, this,
            &QtSingleApplication::messageCopyDataReceived);
}

bool QtSingleApplication::sendMessage(const QString& message, int timeout)
{
    Q_UNUSED(timeout)
    return sendMessage(message);
}

bool QtSingleApplication::sendMessage(const QString& message)
{
    qDebug().noquote().nospace() << "Test 1: " << message;
    // False until initMessageWindow has created a window.
    return m_messageWindow && m_messageWindow->sendMessage(message);
}

bool QtSingleApplication::sendMessageCopyData(int nMessageId, const QString& rcData)
{
    return m_messageWindow && m_messageWindow->sendMessageCopyData(nMessageId, rcData);
}

void QtSingleApplication::activateWindow(const QString& message)
{
    if (!m_activationWindow || message != QLatin1String("activate"))
        return;
    if (m_activationWindow->isHidden())
        m_activationWindow->show();
    // Clears only the minimized bit and keeps other state bits, so the window comes back in its
    // earlier maximized or normal form.
    m_activationWindow->setWindowState(m_activationWindow->windowState() & ~Qt::WindowMinimized);
    m_activationWindow->setWindowState(Qt::WindowActive);
    m_activationWindow->raise();
}

bool QtSingleApplication::event(QEvent* event)
{
    if (event->type() != QEvent::FileOpen)
        return QApplication::event(event);
    const auto* fileOpen = static_cast<QFileOpenEvent*>(event);
    const QString file = fileOpen->file();
    // An empty local file name means the event carries a URL, which is passed on as text instead;
    // the second argument is always empty.
    Q_EMIT fileOpenRequest(file.isEmpty() ? fileOpen->url().toString() : file, QString());
    return true;
}

} // namespace SharedTools
