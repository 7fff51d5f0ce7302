#pragma once

#include "common/link/sessionlink.h"
#include "loxi-viewer/framemailbox.h"
#include "loxi-viewer/loxiclientcontrol.h"
#include "loxi-viewer/remoteviewcontrol.h"
#include "loxi-viewer/remoteviewtypes.h"
#include "platform/input/keyboardcapture.h"
#include "remoting/embeddedclient.h"

#include <QByteArray>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <bitset>
#include <chrono>
#include <memory>
#include <optional>

class RemotingView;

// Shows the remote desktop and drives the remoting library: connection set-up
// from the session link, connecting, retries after a broken connection, the
// frames scaled for the fit type, the remote pointer's shape, the technician's
// mouse, keyboard and clipboard, the monitor choice, and the disconnection at close.
class RspViewWidget final : public QWidget,
                            public LoxiClientControl,
                            public RemoteViewControl,
                            private platforminput::KeyboardCapture::Target
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RspViewWidget)

public:
    class LoxiImageTransformer;

    explicit RspViewWidget(QWidget* parent = nullptr);
    ~RspViewWidget() override;

    // RemoteViewControl
    bool setConnectionParams(const SessionLink& link) override;
    void initClient() override;
    bool connectClient() override;
    bool isConnecting() const override { return m_connected; }
    int lastError() const override { return m_lastError; }
    QString lastErrorText() const override;
    void setClosing() override { m_closing = true; }
    bool disconnectClient() override;

    void setFitType(RspViewer::RspViewerFitType fitType, int width, int height);
    RspViewer::RspViewerFitType fitType() const { return m_fitType; }
    QSize targetSize() const { return {m_targetWidth, m_targetHeight}; }
    bool isBestFit() const { return m_bestFit; }
    void setBestFit(bool bestFit) { m_bestFit = bestFit; }
    bool isClosing() const { return m_closing; }
    bool isConnected() const { return m_connected; }
    int connectAttempts() const { return m_connectAttempts; }
    const remoting::embedded::ConnectionParams& connectionParams() const { return m_params; }
    RspViewer::RemoteViewSettings remoteViewSettings() const { return m_remoteSettings; }
    // What paintEvent draws, and the frame it was made of.
    ImageFramePtr currentImage() const { return m_currentImage; }
    DesktopFramePtr currentFrame() const { return m_currentFrame; }
    bool isInputActive() const { return m_inputActive; }
    bool specialKeysEnabled() const { return m_specialKeys; }
    void setMultiScreen(bool multiScreen) { m_viewPort.multiScreen = multiScreen; }
    // Keys sent down and not yet up, by translated scan code.
    bool isKeyDown(quint16 scanCode) const { return m_pressedKeys.test(scanCode & 0x1ff); }
    bool capturesSystemKeys() const { return m_keyboardCapture.isInstalled(); }

    // How long the checks after a disconnection wait (the retry, the device's return).
    void setCheckDelays(std::chrono::milliseconds retry, std::chrono::milliseconds returnWait);
    // How long a connection must last to start the count of attempts afresh.
    void setLastingConnection(std::chrono::milliseconds lasting) { m_lastingTimer.setInterval(lasting); }

    // LoxiClientControl
    void setViewPortToDisplay(int display) override;
    int displayCount() const override;
    ViewPortState viewPortState() const override { return m_viewPort; }
    void resetViewPort() override;
    void switchToNextDisplay() override;

    // Called by the transformer on a thread of the library.
    void postTransformedFrame(TransformedFrame transformed);

Q_SIGNALS:
    void sigViewPortStateChanged();
    void sendMessage(QByteArray message);
    void sigTriggerFullScreen();
    void sigExitFullScreen();
    void sigFitTypeChanged(RspViewer::RspViewerFitType currentFit, RspViewer::RspViewerFitType oldFit,
                           bool isBestFit);
    void sigRemoteViewSettingsChanged(RspViewer::RemoteViewSettings settings);
    void sigRemoteHostConnected();
    void sigRemoteHostDisconnected();
    void sigAttemptConnecting(QString connectionStateMessage);
    void sigAttemptDisconnected(QString connectionStateMessage);
    void sigReconnect();
    void sigClientFrame(DesktopFramePtr frame);
    void sigTransformedClientFrame(ImageFramePtr pImage, DesktopFramePtr pFrame);
    void sigClipboardEvent(ClipboardEventParamsPtr event_params);
    // The route in the window's numbering: 0 direct, 1 through STUN, 2 relayed, -1 none.
    void sigRouteChanged(int type);
    void sigAudioEnabled(bool enabled);

public Q_SLOTS:
    void refresh();
    void slotSendCtrlAltDelete();
    void slotSendWinLock();
    void slotSpecialKeys(bool enabled);
    void slotNonAppleKeyboard(bool enabled);
    void slotConnectionState(bool isConnected);
    void slotClearFocus();
    void slotActiveteFocus();
    void slotEnableAudio(bool enable);
    void onClientConnected();
    void onClientDisconnected(RErrorCode error);
    void onClientRouteChanged(RRouteType type);
    void onClientFrame(DesktopFramePtr frame);
    void onTransformedClientFrame(ImageFramePtr pImage, DesktopFramePtr pFrame);
    void onClientCursorShape(const QImage& image, const QPoint& hotSpot);
    void onClientDesktopSize(uint width, uint height, uint dpi_x, uint dpi_y);
    void slotSetViewPortToDisplay(int displayNumber);
    void slotSwitchToNextDisplay();
    void onVolumeChaged(int volume);
    void onClientSelectScreen(bool success, int total_screens);
    void onRemoteViewSettingsChanged(RspViewer::RemoteViewSettings settings);
    void onClipboardEvent(ClipboardEventParamsPtr event_params);
    void onClipboardChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void uninitClient();
    void releaseClient();
    void installTransformer();
    void deliverTransformedFrame();
    // Empties the mailbox and lets the transformer make the next image.
    TransformedFrame takeTransformedFrame();
    void clearImage();
    void restoreLocalPointer();
    void emitRemoteHostDisconnected();
    void onReturnWaitCheck(int error);
    void onRetryCheck(int error);
    void logDisplayLine() const;
    void handleMouse(QMouseEvent* event);
    void sendMouse(const QPoint& at, Qt::MouseButton button, bool pressed);
    void releaseHeldButtons();
    void handleKey(QKeyEvent* event);
    // Takes the keyboard from the desktop or gives it back, for where the focus and the pointer are now.
    void updateKeyboardGrab();
    // Records the key and sends it, translated.
    void sendKey(quint16 scanCode, bool pressed);
    bool takesKey(quint16 scanCode) const override;
    void capturedKey(quint16 scanCode, bool pressed) override;

    remoting::embedded::EmbeddedClient* m_client = nullptr;
    std::unique_ptr<RemotingView> m_remotingView;
    remoting::embedded::ConnectionParams m_params;
    remoting::embedded::InitialVideoParams m_videoBlock;
    QString m_osType;
    bool m_closing = false;
    bool m_connected = false;
    // Set by each connection attempt until its first picture is painted, which is logged.
    bool m_firstPaintDue = false;
    int m_connectAttempts = 0;
    // The device accepted the connection of the latest Connect call.
    bool m_acceptedSinceConnect = false;
    // Runs while a connection has not lasted long enough to count as a good one.
    QTimer m_lastingTimer;
    int m_lastError = 0;
    RspViewer::RspViewerFitType m_fitType = RspViewer::FitToOrigin;
    int m_targetWidth = 1024;
    int m_targetHeight = 768;
    ImageFramePtr m_currentImage;
    DesktopFramePtr m_currentFrame;
    FrameMailbox m_mailbox;
    // Where the image being handed to onTransformedClientFrame differs from
    // the one before it; none when it came otherwise.
    std::optional<QRegion> m_incomingChange;
    LoxiImageTransformer* m_transformer = nullptr; // owned by the remoting view
    RspViewer::RemoteViewSettings m_remoteSettings;
    bool m_inputActive = true;
    bool m_bestFit = true;
    bool m_specialKeys = true;
    ViewPortState m_viewPort;
    std::bitset<512> m_pressedKeys;
    // The buttons the device saw go down and not yet up, and where it saw the pointer last.
    Qt::MouseButtons m_remoteButtons;
    QPoint m_lastRemotePoint;
    platforminput::KeyboardCapture m_keyboardCapture{*this};
    // The device's text just placed on the clipboard, until the clipboard's
    // next change, which is its echo when the platform does not report ownership.
    QString m_remoteClipboardText;
    // The text last sent to the device, until the device sends one of its own.
    QString m_sentClipboardText;
    std::chrono::milliseconds m_retryDelay;
    std::chrono::milliseconds m_returnWait;
};
