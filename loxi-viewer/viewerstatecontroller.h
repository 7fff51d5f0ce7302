#pragma once

#include <QObject>

// Remembers which connection page the window shows while no remote picture is
// on screen; the close sequence asks it whether the viewer waits for approval.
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
    };
    Q_ENUM(State)

    explicit ViewerStateController(QObject* parent = nullptr);
    ~ViewerStateController() override;

    State state() const { return m_state; }

    void showConnecting();
    void showWaitingForApproval();
    void showRejected();
    void showRejectedByTimeout();

private:
    void setState(State state);

    State m_state = NoPage;
};
