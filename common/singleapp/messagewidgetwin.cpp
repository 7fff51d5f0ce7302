/*
 * Builds a lock path and a socket path from the identifier, both in the per-user private folder.
 * If the lock is acquired, or the lock cannot be used, this is the serving instance and is titled
 * with the identifier. If the lock is held elsewhere, this is a client. The listener starts only
 * once the native surface exists while the lock is held. Sends carry either a command's index in
 * SINGLE_INSTANCE_COMMANDS or UTF-8 text, tagged with windowMessageId(). The receiver checks the
 * tag and turns each frame back into a signal.
 */
#include "common/singleapp/messagewidgetwin.h"

#include "common/constants/productconstants.h"
#include "common/singleapp/windowmessage.h"
#include "platform/instance/instancelock.h"
#include "platform/instance/messageclient.h"
#include "platform/instance/messageserver.h"
#include "platform/instance/privatefolder.h"

#include <QPlatformSurfaceEvent>

using platform::instance::Frame;

namespace {

QString socketPath(const QString& folder, const QString& appId)
{
    return folder + QLatin1Char('/') + platform::instance::fileNameFor(appId) + QStringLiteral(".socket");
}

QString lockPath(const QString& folder, const QString& appId)
{
    return folder + QLatin1Char('/') + platform::instance::fileNameFor(appId) + QStringLiteral(".lock");
}

} // namespace

MessageWidgetWin::MessageWidgetWin(const QString& identifier) : QWindow(static_cast<QWindow*>(nullptr))
{
    m_appId = identifier;
    const platform::instance::PrivateFolder folder = platform::instance::privateFolder(COMPANY_NAME);
    // On this path m_folder stays empty and m_lock stays null, so every send returns false and no
    // listener starts.
    if (!folder.isValid()) {
        // Without a private folder nothing can tell instances apart safely:
        // run as the only instance rather than not at all.
        qWarning("Single-instance check unavailable: %s", qPrintable(folder.error));
        setTitle(identifier);
        return;
    }
    m_folder = folder.path;
    m_lock = std::make_unique<platform::instance::InstanceLock>(lockPath(m_folder, identifier));
    switch (m_lock->state()) {
    case platform::instance::InstanceLock::State::Acquired:
        setTitle(identifier);
        break;
    case platform::instance::InstanceLock::State::HeldElsewhere:
        m_isClient = true;
        break;
    // The title is set, but event() listens only in the Acquired state, so this instance neither
    // sends nor listens.
    case platform::instance::InstanceLock::State::Failed:
        qWarning("Single-instance check unavailable: %s", qPrintable(m_lock->errorString()));
        setTitle(identifier);
        break;
    }
}

MessageWidgetWin::~MessageWidgetWin() = default;

bool MessageWidgetWin::isClient() const
{
    return m_isClient;
}

void MessageWidgetWin::setAppId(const QString& rsAppId)
{
    m_appId = rsAppId;
}

bool MessageWidgetWin::sendMessage(const QString& rsMessage, int timeout)
{
    Q_UNUSED(timeout)
    return sendMessage(rsMessage);
}

bool MessageWidgetWin::sendMessage(const QString& rsMessage)
{
    // Only words found in the shared list can be sent; their index is what travels.
    const int index = SINGLE_INSTANCE_COMMANDS.indexOf(rsMessage);
    if (index < 0)
        return false;
    return send(Frame{windowMessageId(), Frame::Kind::Word, index, {}});
}

bool MessageWidgetWin::sendMessageCopyData(int nMessageId, const QString& rcData)
{
    QByteArray data = rcData.toUtf8();
    // Oversize text is refused here, before any connection is tried.
    if (data.size() > platform::instance::FRAME_MAX_DATA) {
        qWarning("Text of %d bytes not sent to the running instance: more than %d bytes", data.size(),
                 platform::instance::FRAME_MAX_DATA);
        return false;
    }
    return send(Frame{windowMessageId(), Frame::Kind::Data, nMessageId, std::move(data)});
}

bool MessageWidgetWin::send(const Frame& frame)
{
    if (m_folder.isEmpty())
        return false;
    switch (platform::instance::sendFrame(socketPath(m_folder, m_appId), frame)) {
    // Both results mean the receiver answered, so the frame counts as delivered.
    case platform::instance::SendResult::Handled:
    case platform::instance::SendResult::NotHandled:
        return true;
    case platform::instance::SendResult::NoListener:
        qWarning("No running instance of %s accepted the message", qPrintable(m_appId));
        return false;
    case platform::instance::SendResult::NoAcknowledgement:
        qWarning("The running instance of %s did not confirm the message in time; it may still handle it",
                 qPrintable(m_appId));
        return false;
    }
    return false;
}

bool MessageWidgetWin::event(QEvent* event)
{
    if (event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceCreated &&
        !m_isClient && m_lock && m_lock->state() == platform::instance::InstanceLock::State::Acquired)
        startListening();
    return QWindow::event(event);
}

void MessageWidgetWin::startListening()
{
    // A second surface creation must not open a second listener on the same socket.
    if (m_server)
        return;
    m_server = new platform::instance::MessageServer(
        [this](const Frame& frame) { return handleFrame(frame); }, this);
    // Listens on the path built from the title, which the constructor set to the identifier;
    // setAppId changes only where sends go.
    const QString path = socketPath(m_folder, title());
    if (!m_server->listen(path))
        qWarning("Single-instance listener on %s failed: %s", qPrintable(path),
                 qPrintable(m_server->errorString()));
}

bool MessageWidgetWin::handleFrame(const Frame& frame)
{
    // Frames with another tag are left unhandled.
    if (frame.tag != windowMessageId())
        return false;
    switch (frame.kind) {
    case Frame::Kind::Word:
        // The index comes from another process: anything outside the list is
        // swallowed, negative values included.
        if (frame.value >= 0 && frame.value < SINGLE_INSTANCE_COMMANDS.size())
            Q_EMIT messageReceived(SINGLE_INSTANCE_COMMANDS.at(frame.value));
        return true;
    case Frame::Kind::Data:
        // The bytes are passed on as received; decoding the text is left to the slot.
        Q_EMIT messageCopyDataReceived(frame.value, frame.data);
        return true;
    }
    return false;
}
