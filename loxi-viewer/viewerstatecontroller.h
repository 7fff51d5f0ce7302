#pragma once

#include <QObject>
#include <QPointer>

class PaintedAnimation;
class RspViewerWindow;

// Switches the window between the connection page and the remote view, and
// remembers which page it shows: the close sequence asks it whether the viewer
// waits for approval, the stop path whether a rejection is on screen.
class ViewerStateController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ViewerStateController)

public:
    enum State
    {
        NoPage = 0,
        Connecting = 1,
        WaitingForApproval = 2,
        Rejected = 3,
        RejectedByTimeout = 4,
        Disconnected = 5,
        Connected = 7,
    };
    Q_ENUM(State)

    explicit ViewerStateController(QObject* parent = nullptr);
    ~ViewerStateController() override;

    void attach(RspViewerWindow* window) { m_window = window; }
    RspViewerWindow* window() const { return m_window; }
    State state() const { return m_state; }
    // The waiting animation while it exists (in Waiting for approval only).
    PaintedAnimation* approvalAnimation() const { return m_approvalAnimation; }

    void showConnecting();
    void showWaitingForApproval();
    void showRejected();
    void showRejectedByTimeout();
    void showDisconnected();
    void showConnected();

private:
    void showPage(const QString& headline, const QPixmap& icon, bool cancel);
    void dropAnimation();
    void setState(State state);

    QPointer<RspViewerWindow> m_window;
    State m_state = NoPage;
    PaintedAnimation* m_approvalAnimation = nullptr;
};
