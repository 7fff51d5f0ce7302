#include "loxi-viewer/rspviewwidget.h"

#include "common/constants/productconstants.h"
#include "common/constants/settingsconstants.h"
#include "common/log/logwriter.h"
#include "common/settings/settingsstore.h"
#include "loxi-viewer/framescaler.h"
#include "loxi-viewer/framescaling.h"
#include "loxi-viewer/imagetransformer.h"
#include "loxi-viewer/reconnectpolicy.h"
#include "loxi-viewer/remoteconnectionparams.h"
#include "loxi-viewer/remoteinput.h"
#include "loxi-viewer/remotingview.h"
#include "loxi-viewer/scaledcanvas.h"
#include "platform/input/scancodes.h"
#include "remoting/limits.h"
#include "remoting/logging.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDebug>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QTimer>
#include <QWheelEvent>

using namespace remoting::embedded;

namespace {

const QString CONNECTING_TEXT = QStringLiteral("Connecting...");
const QString MAC_OS = QStringLiteral("4");
const QString LOSSLESS_QUALITY = QStringLiteral("Encoding/LosslessQuality");
const QString VIEWER_SETTINGS_GROUP = QStringLiteral("LOXIViewer");
const QString VERBOSE_LEVEL = QStringLiteral("VantrixVerboseLevel");
constexpr std::uint32_t MAC_LOCK_KEY = 0x71;
constexpr int MODE_WHOLE_DESKTOP = 0;
constexpr int MODE_ONE_DISPLAY = 4;

// At most one override cursor of the remote pointer is on the application's stack.
bool g_overrideCursorSet = false;

bool losslessQuality()
{
    const auto settings = common::settings::createUserSettings();
    settings->beginGroup(VIEWER_SETTINGS_GROUP);
    return common::settings::readBool(*settings, LOSSLESS_QUALITY, false);
}

void logLine(const char* mark, int count)
{
    qDebug().noquote() << QString(count, QLatin1Char(*mark));
}

} // namespace

class RspViewWidget::LoxiImageTransformer final : public ImageTransformer
{
public:
    LoxiImageTransformer(RspViewWidget* owner, int fitType, int width, int height)
        : m_owner(owner), m_fitType(fitType), m_target(width, height)
    {
        // Scaling whole frames on the library's thread cost it milliseconds
        // a frame, also for frames a newer one replaced before they were
        // shown: the scaler does it aside, for shown frames only, and only
        // where they changed.
        if (framescaling::scales(fitType) && owner) {
            m_scaler = std::make_unique<FrameScaler>(
                m_target, [owner](ImageFramePtr image, DesktopFramePtr frame, QRegion changed) {
                    owner->postTransformedFrame({std::move(image), std::move(frame), std::move(changed)});
                });
        }
    }

    void transform(const DesktopFramePtr& frame) override
    {
        if (m_scaler) {
            m_scaler->submit(frame);
            return;
        }
        ImageFramePtr image = framescaling::makeImage(frame, m_fitType, m_target);
        if (m_owner)
            m_owner->postTransformedFrame(
                {std::move(image), frame, frame ? ScaledCanvas::changedRegion(*frame) : QRegion()});
    }

    // The GUI thread took the last image.
    void taken()
    {
        if (m_scaler)
            m_scaler->taken();
    }

private:
    RspViewWidget* const m_owner;
    const int m_fitType;
    const QSize m_target;
    std::unique_ptr<FrameScaler> m_scaler;
};

RspViewWidget::RspViewWidget(QWidget* parent)
    : QWidget(parent), m_retryDelay(reconnectpolicy::RETRY_DELAY), m_returnWait(reconnectpolicy::RETURN_WAIT)
{
    setObjectName(QStringLiteral("rspWidget"));
    qRegisterMetaType<DesktopFramePtr>("DesktopFramePtr");
    qRegisterMetaType<QCursor>("QCursor");
    qRegisterMetaType<ClipboardEventParamsPtr>("ClipboardEventParamsPtr");
    qRegisterMetaType<RRouteType>("RRouteType");
    qRegisterMetaType<RErrorCode>("RErrorCode");
    qRegisterMetaType<RspViewer::RemoteViewSettings>("RemoteViewSettings");
    qRegisterMetaType<ImageFramePtr>("ImageFramePtr");
    setAutoFillBackground(false);
    setAttribute(Qt::WA_MouseTracking);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &RspViewWidget::sigTransformedClientFrame, this, &RspViewWidget::onTransformedClientFrame);
    connect(this, &RspViewWidget::sigRemoteViewSettingsChanged, this,
            &RspViewWidget::onRemoteViewSettingsChanged);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &RspViewWidget::onClipboardChanged);
    m_lastingTimer.setSingleShot(true);
    m_lastingTimer.setInterval(reconnectpolicy::LASTING_CONNECTION);
    connect(&m_lastingTimer, &QTimer::timeout, this, [this] {
        qDebug() << "The connection has lasted: attempts are counted afresh";
        m_connectAttempts = 0;
    });
}

RspViewWidget::~RspViewWidget()
{
    uninitClient();
    restoreLocalPointer();
}

void RspViewWidget::restoreLocalPointer()
{
    if (!g_overrideCursorSet)
        return;
    QApplication::restoreOverrideCursor();
    g_overrideCursorSet = false;
}

bool RspViewWidget::setConnectionParams(const SessionLink& link)
{
    const auto settings = common::settings::createUserSettings();
    std::optional<ConnectionParams> params = remoteconnectionparams::build(link, *settings);
    if (!params)
        return false;
    m_params = std::move(*params);
    m_osType = link.osType;
    m_videoBlock.apply = true;
    return true;
}

void RspViewWidget::initClient()
{
    qDebug() << "initClient...";
    const auto settings = common::settings::createUserSettings();
    settings->beginGroup(DEBUG_SETTINGS_GROUP);
    if (common::settings::readBool(*settings, KEY_ENABLED, false)) {
        const int level = common::settings::readInt(*settings, VERBOSE_LEVEL, 0);
        // One file per run, as the viewer's own log, and named by the same rule
        // ("Ombrel-<run>.remoting.log" beside "Ombrel-<run>.log").
        QString name = VIEWER_REMOTING_LOG_FILE_NAME;
        LogWriter::addRunSuffix(name);
        const QString path =
            LogWriter::dataLocation() + QLatin1Char('/') + CONTROLLER_NAME + QLatin1Char('/') + name;
        remoting::logging::InitClientLogging(-level, path.toStdWString().c_str());
    }

    if (!m_keyboardCapture.isInstalled() && !m_keyboardCapture.install())
        qWarning() << "Keyboard capture not installed: system keys stay with the desktop";

    // A second start-up ends the first one's session before its view goes:
    // the library may call a view until its client is gone.
    releaseClient();
    m_client = EmbeddedClient::GetInstance();
    m_remotingView = std::make_unique<RemotingView>();
    RemotingView* view = m_remotingView.get();
    connect(view, &RemotingView::sigConnected, this, &RspViewWidget::onClientConnected);
    connect(view, &RemotingView::sigDisconnected, this, &RspViewWidget::onClientDisconnected);
    connect(view, &RemotingView::sigRouteChanged, this, &RspViewWidget::onClientRouteChanged);
    connect(view, &RemotingView::sigCursorShape, this, &RspViewWidget::onClientCursorShape);
    connect(view, &RemotingView::sigDesktopSize, this, &RspViewWidget::onClientDesktopSize);
    connect(view, &RemotingView::sigSelectScreen, this, &RspViewWidget::onClientSelectScreen);
    connect(view, &RemotingView::sigFrame, this, &RspViewWidget::onClientFrame);
    connect(view, &RemotingView::sigClipboardEvent, this, &RspViewWidget::onClipboardEvent);
    installTransformer();
    resetViewPort();
}

bool RspViewWidget::connectClient()
{
    qDebug() << "Connecting client...";
    if (!m_client || !m_remotingView) {
        qDebug() << "not valid pointers: client or view...";
        m_lastError = reconnectpolicy::UNKNOWN_ERROR;
        return false;
    }
    m_firstPaintDue = true;
    const bool result = m_client->Connect(m_params, m_videoBlock, m_remotingView.get());
    ++m_connectAttempts;
    m_acceptedSinceConnect = false;
    m_connected = result;
    if (!result)
        m_lastError = reconnectpolicy::UNKNOWN_ERROR;
    Q_EMIT sigAttemptConnecting(CONNECTING_TEXT);
    qDebug() << "Connect client result: " << result;
    return result;
}

bool RspViewWidget::disconnectClient()
{
    qDebug() << "disconnectClient...";
    if (m_connected && m_client) {
        m_client->Disconnect();
        return true;
    }
    qDebug() << "Already disconnected";
    m_connected = false;
    return false;
}

void RspViewWidget::uninitClient()
{
    qDebug() << "uninitClient...";
    m_keyboardCapture.remove();
    releaseClient();
}

void RspViewWidget::releaseClient()
{
    if (!m_client && !m_remotingView)
        return;
    qDebug() << "UnbindRemotingView...";
    if (m_remotingView)
        m_remotingView->disconnect(this);
    // Deleting the client ends its session and joins the library's threads:
    // no callback reaches the view after this.
    delete m_client;
    m_client = nullptr;
    m_transformer = nullptr;
    m_remotingView.reset();
    m_mailbox.take();
}

QString RspViewWidget::lastErrorText() const
{
    return remoteErrorText(m_lastError);
}

void RspViewWidget::setCheckDelays(std::chrono::milliseconds retry, std::chrono::milliseconds returnWait)
{
    m_retryDelay = retry;
    m_returnWait = returnWait;
}

void RspViewWidget::installTransformer()
{
    if (!m_remotingView)
        return;
    auto transformer = std::make_unique<LoxiImageTransformer>(this, m_fitType, m_targetWidth, m_targetHeight);
    LoxiImageTransformer* installed = transformer.get();
    m_remotingView->setTransformer(std::move(transformer));
    m_transformer = installed;
}

void RspViewWidget::setFitType(RspViewer::RspViewerFitType fitType, int width, int height)
{
    const RspViewer::RspViewerFitType oldFit = m_fitType;
    m_targetWidth = width;
    m_targetHeight = height;
    m_fitType = fitType;
    // Once the new transformer is in, no image of the old fit is being made;
    // one may still wait for the GUI thread: its frame is the newest, and is
    // shown in the new fit instead.
    installTransformer();
    const DesktopFramePtr waiting = takeTransformedFrame().frame;
    if (waiting)
        m_currentFrame = waiting;
    refresh();
    Q_EMIT sigFitTypeChanged(m_fitType, oldFit, m_bestFit);
}

void RspViewWidget::refresh()
{
    if (m_currentFrame)
        m_currentImage =
            framescaling::makeImage(m_currentFrame, m_fitType, QSize(m_targetWidth, m_targetHeight));
    else
        m_currentImage.reset();
    update();
}

void RspViewWidget::postTransformedFrame(TransformedFrame transformed)
{
    if (m_mailbox.post(std::move(transformed)))
        QMetaObject::invokeMethod(this, &RspViewWidget::deliverTransformedFrame, Qt::QueuedConnection);
}

TransformedFrame RspViewWidget::takeTransformedFrame()
{
    auto taken = m_mailbox.take();
    if (m_transformer)
        m_transformer->taken();
    return taken;
}

void RspViewWidget::deliverTransformedFrame()
{
    TransformedFrame taken = takeTransformedFrame();
    if (!taken.image)
        return;
    m_incomingChange = std::move(taken.changed);
    Q_EMIT sigTransformedClientFrame(std::move(taken.image), std::move(taken.frame));
}

void RspViewWidget::onTransformedClientFrame(ImageFramePtr pImage, DesktopFramePtr pFrame)
{
    // A picture of the size shown is painted again only where it changed:
    // most of a desktop stays as it is from one frame to the next.
    const std::optional<QRegion> changed = std::exchange(m_incomingChange, std::nullopt);
    const bool sameSize = m_currentImage && pImage && m_currentImage->size() == pImage->size();
    m_currentImage = std::move(pImage);
    m_currentFrame = std::move(pFrame);
    if (sameSize && changed)
        update(*changed);
    else
        update();
}

void RspViewWidget::onClientFrame(DesktopFramePtr frame)
{
    const int count = m_remotingView ? m_remotingView->takeFrameCount() : 0;
    for (int i = 0; i < qMax(count, 1); ++i)
        Q_EMIT sigClientFrame(frame);
}

void RspViewWidget::clearImage()
{
    // The scaler may still be making a picture of the session that ended, or
    // hold a frame of it: a new transformer waits for the old scaler to stop,
    // and what that left for the GUI thread is dropped.
    installTransformer();
    m_mailbox.take();
    m_currentImage = std::make_shared<QImage>();
    m_currentFrame.reset();
    update();
}

void RspViewWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    QRegion uncovered(event->rect());
    if (m_currentImage && !m_currentImage->isNull()) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect drawn(QPoint(0, 0), m_currentImage->size());
        for (const QRect& rect : event->region() & drawn)
            painter.drawImage(rect.topLeft(), *m_currentImage, rect);
        uncovered -= drawn;
        if (m_firstPaintDue) {
            m_firstPaintDue = false;
            qInfo().noquote() << QStringLiteral("First remote frame painted (%1x%2)")
                                     .arg(m_currentImage->width())
                                     .arg(m_currentImage->height());
        }
    }
    // Around a scaled picture the view stays black, as the window behind it.
    for (const QRect& rect : uncovered)
        painter.fillRect(rect, Qt::black);
}

bool RspViewWidget::focusNextPrevChild(bool)
{
    return false;
}

void RspViewWidget::emitRemoteHostDisconnected()
{
    qDebug() << "=== Enter emit sigRemoteHostDisconnected()";
    Q_EMIT sigRemoteHostDisconnected();
    qDebug() << "=== Exit emit sigRemoteHostDisconnected()";
}

void RspViewWidget::onClientConnected()
{
    m_connected = true;
    m_acceptedSinceConnect = true;
    if (m_closing) {
        emitRemoteHostDisconnected();
        return;
    }
    if (m_client) {
        const bool lossless = losslessQuality();
        VideoControlParams video;
        video.video_enabled = std::make_shared<bool>(true);
        video.lossless_quality = std::make_shared<bool>(lossless);
        video.lossless_color = std::make_shared<bool>(lossless);
        m_client->SetVideoControl(video);
    }
    setViewPortToDisplay(0);
    // Accepting alone proves little: a device that fails right after would be
    // retried for ever if that reset the count.
    m_lastingTimer.start();
    Q_EMIT sigRemoteHostConnected();
}

void RspViewWidget::onClientDisconnected(RErrorCode error)
{
    qDebug().noquote()
        << QStringLiteral("Disconnected with reason %1 (%2)").arg(remoteErrorName(error)).arg(int(error));
    m_connected = false;
    m_lastingTimer.stop();
    // The remote pointer (possibly an invisible one) belongs to the remote
    // desktop, which is no longer shown.
    restoreLocalPointer();
    // A new session starts with every button up.
    m_remoteButtons = Qt::NoButton;
    const reconnectpolicy::Outcome outcome =
        reconnectpolicy::onDisconnected(error, m_connectAttempts, m_acceptedSinceConnect);
    m_lastError = outcome.lastError;
    Q_EMIT sigAttemptDisconnected(lastErrorText());
    clearImage();
    if (outcome.reportEnded)
        emitRemoteHostDisconnected();
    const int reason = int(error);
    switch (outcome.check) {
    case reconnectpolicy::Check::ReturnWait:
        QTimer::singleShot(m_returnWait, this, [this, reason] { onReturnWaitCheck(reason); });
        break;
    case reconnectpolicy::Check::Retry:
        QTimer::singleShot(m_retryDelay, this, [this, reason] { onRetryCheck(reason); });
        break;
    case reconnectpolicy::Check::None:
        break;
    }
}

void RspViewWidget::onReturnWaitCheck(int error)
{
    qDebug().noquote() << QStringLiteral(
                              "Timer callback (1) due to reason %1 (%2) with current state: m_connected: %3")
                              .arg(remoteErrorName(error))
                              .arg(error)
                              .arg(int(m_connected));
    if (reconnectpolicy::returnWaitEnds(m_connected)) {
        m_lastError = reconnectpolicy::END_SESSION;
        emitRemoteHostDisconnected();
    }
}

void RspViewWidget::onRetryCheck(int error)
{
    qDebug().noquote() << QStringLiteral(
                              "Timer callback (2) due to reason %1 (%2) with current state: m_connected: %3")
                              .arg(remoteErrorName(error))
                              .arg(error)
                              .arg(int(m_connected));
    switch (reconnectpolicy::onRetryCheck(m_closing, m_connected)) {
    case reconnectpolicy::RetryAction::ReportEnded:
        emitRemoteHostDisconnected();
        break;
    case reconnectpolicy::RetryAction::Reconnect:
        if (!connectClient()) {
            m_lastError = reconnectpolicy::UNKNOWN_ERROR;
            emitRemoteHostDisconnected();
        }
        break;
    case reconnectpolicy::RetryAction::Nothing:
        break;
    }
}

void RspViewWidget::onClientRouteChanged(RRouteType type)
{
    // The library counts routes from 1; the window from 0, with -1 for none.
    switch (type) {
    case remoting::embedded::ROUTE_DIRECT:
    case remoting::embedded::ROUTE_STUN:
    case remoting::embedded::ROUTE_RELAYED:
        Q_EMIT sigRouteChanged(int(type) - 1);
        break;
    default:
        Q_EMIT sigRouteChanged(-1);
        break;
    }
}

void RspViewWidget::onClientCursorShape(const QImage& image, const QPoint& hotSpot)
{
    restoreLocalPointer();
    QApplication::setOverrideCursor(image.isNull()
                                        ? QCursor(Qt::BlankCursor)
                                        : QCursor(QPixmap::fromImage(image), hotSpot.x(), hotSpot.y()));
    g_overrideCursorSet = true;
}

void RspViewWidget::onClientDesktopSize(uint width, uint height, uint dpi_x, uint dpi_y)
{
    logLine("=", 80);
    qDebug().noquote() << QStringLiteral("DesktopSize changed: %1x%2  dpi: %3:%4")
                              .arg(width)
                              .arg(height)
                              .arg(dpi_x)
                              .arg(dpi_y);
    logLine("=", 80);
    m_remoteSettings.width = quint16(qMin(width, 0xffffu));
    m_remoteSettings.height = quint16(qMin(height, 0xffffu));
    m_remoteSettings.dpiX = dpi_x;
    m_remoteSettings.dpiY = dpi_y;
    Q_EMIT sigRemoteViewSettingsChanged(m_remoteSettings);
}

void RspViewWidget::onRemoteViewSettingsChanged(RspViewer::RemoteViewSettings) {}

void RspViewWidget::slotConnectionState(bool isConnected)
{
    if (!isConnected)
        clearImage();
}

void RspViewWidget::slotSendCtrlAltDelete()
{
    if (m_client)
        m_client->SendCtrlAltDel();
}

void RspViewWidget::slotSendWinLock()
{
    if (!m_client)
        return;
    if (m_osType == MAC_OS)
        m_client->SendSpecialKey(MAC_LOCK_KEY, true);
    else
        m_client->LockSession();
}

void RspViewWidget::slotSpecialKeys(bool enabled)
{
    m_specialKeys = enabled;
    updateKeyboardGrab();
}

void RspViewWidget::slotNonAppleKeyboard(bool) {}

void RspViewWidget::slotClearFocus()
{
    m_inputActive = false;
}

void RspViewWidget::slotActiveteFocus()
{
    m_inputActive = true;
}

void RspViewWidget::slotEnableAudio(bool enable)
{
    if (!m_client)
        return;
    AudioControlParams audio;
    audio.enabled = std::make_shared<bool>(enable);
    m_client->SetAudioControl(audio);
    Q_EMIT sigAudioEnabled(enable);
}

void RspViewWidget::onVolumeChaged(int)
{
    // The session's sound is played on the remote side; no local player takes a volume.
}

void RspViewWidget::logDisplayLine() const
{
    logLine("-", 52);
}

void RspViewWidget::setViewPortToDisplay(int display)
{
    if (!m_viewPort.multiScreen)
        display = 0;
    if (display < 0 || displayCount() < display)
        return;
    logDisplayLine();
    qDebug().noquote() << "SetViewPortToDisplay: " + QString::number(display) +
                              " displays: " + QString::number(displayCount());
    if (display == 0) {
        qDebug().noquote() << "SetViewPortToDisplay: FullDesktop,  displays: " +
                                  QString::number(displayCount());
        if (m_client)
            m_client->SelectScreen(-1);
        m_viewPort.mode = MODE_WHOLE_DESKTOP;
        m_viewPort.currentDisplay = 0;
    } else if (m_client) {
        m_client->SelectScreen(display - 1);
        m_viewPort.mode = MODE_ONE_DISPLAY;
        m_viewPort.currentDisplay = display;
    }
    logDisplayLine();
}

int RspViewWidget::displayCount() const
{
    return m_viewPort.displayCount == 0 ? 1 : m_viewPort.displayCount;
}

void RspViewWidget::resetViewPort()
{
    m_viewPort.mode = MODE_WHOLE_DESKTOP;
    m_viewPort.currentDisplay = 0;
    m_viewPort.displayCount = 1;
    Q_EMIT sigViewPortStateChanged();
}

void RspViewWidget::switchToNextDisplay()
{
    const int count = m_viewPort.displayCount == 0 ? 1 : m_viewPort.displayCount;
    if (count <= 1)
        return;
    setViewPortToDisplay(m_viewPort.currentDisplay < count ? m_viewPort.currentDisplay + 1 : 0);
}

void RspViewWidget::slotSetViewPortToDisplay(int displayNumber)
{
    qDebug().noquote() << "slotSetViewPortToDisplay: " + QString::number(displayNumber);
    setViewPortToDisplay(displayNumber);
}

void RspViewWidget::slotSwitchToNextDisplay()
{
    switchToNextDisplay();
}

void RspViewWidget::onClientSelectScreen(bool success, int total_screens)
{
    qDebug().noquote() << "ScreenSelected " + QString::number(int(success)) +
                              " total: " + QString::number(total_screens);
    // The library refuses a negative total; one that comes all the same is ignored.
    if (total_screens < 0) {
        qWarning().noquote() << QStringLiteral("Screen total %1 out of range: the answer is ignored")
                                    .arg(total_screens);
        return;
    }
    // A desktop of more monitors than the menu offers is still shown whole;
    // the choice of single monitors stops at the cap.
    if (total_screens > kMaxScreens) {
        qWarning().noquote() << QStringLiteral("Screen total %1 capped at %2").arg(total_screens).arg(kMaxScreens);
        total_screens = kMaxScreens;
    }
    m_viewPort.displayCount = m_viewPort.multiScreen ? total_screens : 1;
    // The display chosen by setViewPortToDisplay stays the current one once
    // the device has switched to it; only a failure falls back to the whole desktop.
    if (!success || m_viewPort.currentDisplay > m_viewPort.displayCount) {
        m_viewPort.mode = MODE_WHOLE_DESKTOP;
        m_viewPort.currentDisplay = 0;
    }
    if (!success)
        qWarning() << "Can not change screen";
    Q_EMIT sigViewPortStateChanged();
}

void RspViewWidget::mousePressEvent(QMouseEvent* event)
{
    handleMouse(event);
}

void RspViewWidget::mouseReleaseEvent(QMouseEvent* event)
{
    handleMouse(event);
}

void RspViewWidget::mouseMoveEvent(QMouseEvent* event)
{
    handleMouse(event);
}

void RspViewWidget::handleMouse(QMouseEvent* event)
{
    if (!m_client)
        return;
    const Qt::MouseButton button = event->type() == QEvent::MouseMove ? Qt::NoButton : event->button();
    // A button the device holds must come up there, or it stays down on the remote desktop.
    const bool releasesHeld = event->type() == QEvent::MouseButtonRelease && (m_remoteButtons & button);
    if (!m_inputActive && !releasesHeld)
        return;
    std::optional<QPoint> at;
    if (m_currentImage && m_currentFrame) {
        const QSize drawn = m_currentImage->size();
        const QSize remote(m_currentFrame->width(), m_currentFrame->height());
        // Against the picture as drawn: a point beside a scaled picture is
        // nowhere on the remote desktop, unless a drag started on it.
        at = m_remoteButtons ? remoteinput::clampedRemotePoint(event->localPos(), drawn, remote)
                             : remoteinput::remotePoint(event->localPos(), drawn, remote);
    }
    if (!at && m_remoteButtons)
        at = m_lastRemotePoint;
    if (!at)
        return;
    sendMouse(*at, button, remoteinput::pressedAfter(button, event->buttons()));
    if (remoteinput::buttonCode(button) != 0)
        // A double click arrives as a press of its own type.
        m_remoteButtons.setFlag(button, event->type() != QEvent::MouseButtonRelease);
}

void RspViewWidget::sendMouse(const QPoint& at, Qt::MouseButton button, bool pressed)
{
    m_client->SendMouseEvent(at.x(), at.y(), 0, 0, remoteinput::buttonCode(button), pressed);
    m_lastRemotePoint = at;
}

void RspViewWidget::releaseHeldButtons()
{
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton}) {
        if (!(m_remoteButtons & button))
            continue;
        m_remoteButtons &= ~button;
        if (m_client)
            sendMouse(m_lastRemotePoint, button, m_remoteButtons != Qt::NoButton);
    }
}

void RspViewWidget::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (!m_inputActive || !m_client || !m_currentImage || !m_currentFrame)
        return;
    const std::optional<QPoint> at = remoteinput::remotePoint(
        event->position(), m_currentImage->size(), QSize(m_currentFrame->width(), m_currentFrame->height()));
    if (!at)
        return;
    m_client->SendMouseEvent(at->x(), at->y(), event->angleDelta().x(), event->angleDelta().y(), 0, false);
}

void RspViewWidget::keyPressEvent(QKeyEvent* event)
{
    handleKey(event);
}

void RspViewWidget::keyReleaseEvent(QKeyEvent* event)
{
    handleKey(event);
}

void RspViewWidget::handleKey(QKeyEvent* event)
{
    if (!m_client)
        return;
    const quint16 scanCode = platforminput::scanCodeFromXKeyCode(event->nativeScanCode());
    if (scanCode == 0)
        return;
    const bool windowsKey = scanCode == remoteinput::LEFT_WINDOWS || scanCode == remoteinput::RIGHT_WINDOWS;
    if (!m_specialKeys && m_osType != MAC_OS && windowsKey)
        return;
    sendKey(scanCode, event->type() == QEvent::KeyPress);
}

void RspViewWidget::sendKey(quint16 scanCode, bool pressed)
{
    const quint16 translated = remoteinput::translate(scanCode);
    // The desktop or a menu took this key's press: the device never saw it go
    // down and gets no stray release either.
    if (!pressed && !m_pressedKeys.test(translated))
        return;
    // Kept as the remote side saw it, so that a focus-out releases exactly that.
    m_pressedKeys.set(translated, pressed);
    if (m_client)
        m_client->SendKeyEvent(remoteinput::keyCode(translated), pressed);
}

bool RspViewWidget::takesKey(quint16 scanCode) const
{
    // The view keeps the focus while a menu of the action bar is open, but the
    // keys are the menu's then: Escape closes it rather than reaching the device.
    return m_specialKeys && hasFocus() && !QApplication::activePopupWidget() &&
           remoteinput::isSystemKey(scanCode);
}

void RspViewWidget::capturedKey(quint16 scanCode, bool pressed)
{
    sendKey(scanCode, pressed);
}

void RspViewWidget::updateKeyboardGrab()
{
    // The grab keeps the desktop's own shortcuts (Alt+Tab, the Super key) from
    // acting while they go to the device; with special keys off they are the desktop's.
    // A window manager moves or resizes a window dragged by its frame only when
    // it can take the keyboard itself, so the grab lasts while the pointer is
    // inside the window: over the picture, the action bar or a scroll bar the
    // keys still go to the device, at the frame the desktop has them. A key
    // held as the pointer leaves comes up here all the same, as the window keeps the focus.
    if (m_specialKeys && hasFocus() && window()->underMouse())
        grabKeyboard();
    else
        releaseKeyboard();
}

bool RspViewWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
        updateKeyboardGrab();
    return QWidget::eventFilter(watched, event);
}

void RspViewWidget::focusInEvent(QFocusEvent* event)
{
    // Only a focused view follows the pointer across its window's edge.
    window()->installEventFilter(this);
    updateKeyboardGrab();
    QWidget::focusInEvent(event);
}

void RspViewWidget::focusOutEvent(QFocusEvent* event)
{
    for (const quint16 scanCode : remoteinput::RELEASED_AT_FOCUS_OUT) {
        if (m_pressedKeys.test(scanCode) && m_client)
            m_client->SendKeyEvent(remoteinput::keyCode(remoteinput::translate(scanCode)), false);
        m_pressedKeys.reset(scanCode);
    }
    // A menu of the action bar takes the keys while it is open, their
    // releases included, and the view has the focus back when it closes: every
    // key still down on the device comes up now, or it stays down there.
    if (event->reason() == Qt::PopupFocusReason && m_client) {
        for (std::size_t translated = 0; translated < m_pressedKeys.size(); ++translated) {
            if (m_pressedKeys.test(translated))
                m_client->SendKeyEvent(remoteinput::keyCode(quint16(translated)), false);
        }
    }
    m_pressedKeys.reset();
    releaseHeldButtons();
    window()->removeEventFilter(this);
    releaseKeyboard();
    QWidget::focusOutEvent(event);
}

void RspViewWidget::onClipboardChanged()
{
    const QClipboard* clipboard = QApplication::clipboard();
    // Text this viewer placed there itself is not sent back.
    if (clipboard->ownsClipboard())
        return;
    const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasText())
        return;
    const QString text = remoteinput::clipboardText(mime->text());
    // Without ownership the device's text comes back once as a change of the
    // clipboard; after that change any copy is the technician's, the same text included.
    const bool echo = !m_remoteClipboardText.isNull() && text == m_remoteClipboardText;
    m_remoteClipboardText = QString();
    // The same copy announced twice (X11 tells of a new owner and of the old
    // one leaving) reaches the device once.
    if (echo || !m_client || text.isEmpty() || text == m_sentClipboardText)
        return;
    m_sentClipboardText = text;
    remoting::embedded::ClipboardEventParams params;
    params.format = 0;
    params.text = text.toUtf8().toStdString();
    m_client->SendClipboardEvent(params);
}

void RspViewWidget::onClipboardEvent(ClipboardEventParamsPtr event_params)
{
    if (!event_params)
        return;
    const QString text = QString::fromStdString(event_params->text);
    m_remoteClipboardText = remoteinput::clipboardText(text);
    m_sentClipboardText = QString();
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    // Where the platform tells who owns the clipboard, that alone tells the echo apart.
    if (clipboard->ownsClipboard())
        m_remoteClipboardText = QString();
    // Clipboards carry passwords: the log keeps the length only.
    qDebug().noquote() << QStringLiteral("RspViewWidget OnClipboardEvent (%1 characters)").arg(text.size());
    Q_EMIT sigClipboardEvent(event_params);
}
