#pragma once

#include "loxi-viewer/fittype.h"
#include "loxi-viewer/viewportstate.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class ActionsMenu;
class MultiScreenMenu;
class OptionsMenu;
class PositionController;
class QFrame;
class QHBoxLayout;
class QLabel;
class QToolButton;
class Transformer;
class ViewMenu;
class VolumeLevelWidget;

// The small tool bar that floats over the remote desktop at the top of the
// viewer window: full screen, the actions, view, monitor and options menus,
// the volume pop-up, about, and the bar's own pin and collapse buttons. Every
// choice is re-emitted as a signal of the bar for the window to wire.
class ActionBarWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds AUTO_HIDE_TICK{500};
    static constexpr std::chrono::milliseconds AUTO_HIDE_OFF_DELAY{100};
    static constexpr int BUTTON_SIZE = 36;

    // The bar places itself at the top of the main window it belongs to.
    explicit ActionBarWidget(QWidget* window);
    ~ActionBarWidget() override;

    // Where the monitor menu learns the view's monitors; without one the
    // remote side counts as a single display.
    void setViewPortSource(std::function<ViewPortState()> source);
    // Keeps only the actions that mean something on the device's system.
    void fitToDevice(bool macDevice);
    // Follows the window's full-screen state without asking for a change.
    void setFullScreenState(bool fullScreen);
    // While on, the bar slides out of view when the pointer leaves the top
    // band of the screen, and back in when it returns.
    void setAutoHide(bool on);
    // Shown (and enabled) only while the remote side has several displays.
    void setMultiScreenButtonShown(bool shown);

    ActionsMenu* actionsMenu() const { return m_actionsMenu; }
    ViewMenu* viewMenu() const { return m_viewMenu; }
    MultiScreenMenu* multiScreenMenu() const { return m_multiScreenMenu; }
    OptionsMenu* optionsMenu() const { return m_optionsMenu; }
    VolumeLevelWidget* volumeLevelWidget() const { return m_volume; }
    PositionController* positionController() const { return m_position; }
    QToolButton* button(const char* objectName) const;
    QLabel* dragHandle() const { return m_dragHandle; }
    bool isMenuOpen() const { return m_menuOpen; }
    bool isPinned() const { return m_pinned; }
    bool isCollapsed() const { return m_collapsed; }
    bool isFullScreen() const { return m_fullScreen; }
    bool isAutoHideOn() const { return m_autoHideTimer.isActive(); }
    // Running while the buttons fold or unfold.
    bool isTransforming() const;

Q_SIGNALS:
    void sigCtrlAltDel();
    void sigCtrlEsc();
    void sigWinLock();
    void sigSpecialKeys(bool checked);
    void sigNonAppleKeyboard(bool checked);
    void sigScale();
    void sigFitToOrign();
    void sigFullScreen();
    void sigBestFit();
    void sigSwitchScreen();
    void signalSetViewPortToDisplay(int displayNumber);
    void sigEnableAudio(bool enable);
    void sigShowAboutDialog();
    void sigVolumeChanged(int volume);
    void sigMute(bool isMute);

public Q_SLOTS:
    void on_actionsButton_clicked();
    void on_viewButton_clicked();
    void on_multiScreenButton_clicked();
    void on_helpButton_clicked();
    void on_fullScreenButton_clicked();
    void on_collapseButton_clicked();
    void on_pinButton_clicked();
    void on_volumeButton_clicked();
    void onMute(bool isMute);
    void onAboutToHideMenu();
    void slotViewPortStateChanged();
    void slotFitTypeChanged(RspViewer::RspViewerFitType currentFit, RspViewer::RspViewerFitType oldFit,
                            bool isBestFit);
    void slotEnableAudioAction();
    void slotDisableAudioAction();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildForm();
    QToolButton* addButton(QHBoxLayout* row, const char* name, const QString& iconFile, const QString& toolTip);
    void showPopupMenu(QToolButton* button, QWidget* popup);
    void relayout();
    void autoHideTick();
    void transformationDone();

    QFrame* m_leftSide = nullptr;
    QHBoxLayout* m_layout = nullptr;
    QLabel* m_dragHandle = nullptr;
    QToolButton* m_fullScreenButton = nullptr;
    QToolButton* m_actionsButton = nullptr;
    QToolButton* m_viewButton = nullptr;
    QToolButton* m_multiScreenButton = nullptr;
    QToolButton* m_volumeButton = nullptr;
    QToolButton* m_optionsButton = nullptr;
    QToolButton* m_helpButton = nullptr;
    QToolButton* m_pinButton = nullptr;
    QToolButton* m_collapseButton = nullptr;
    QToolButton* m_popupOwner = nullptr;
    ActionsMenu* m_actionsMenu;
    ViewMenu* m_viewMenu;
    MultiScreenMenu* m_multiScreenMenu;
    OptionsMenu* m_optionsMenu;
    PositionController* m_position = nullptr;
    VolumeLevelWidget* m_volume;
    Transformer* m_transformer = nullptr;
    QTimer m_autoHideTimer;
    std::function<ViewPortState()> m_viewPortSource;
    bool m_menuOpen = false;
    bool m_fullScreen = false;
    bool m_pinned = false;
    bool m_collapsed = false;
};
