/*
 * Builds the floating bar from two rows of tool buttons and re-emits the signals of the four menus
 * and the volume pop-up as the bar's own. The pinned, collapsed, full-screen and pop-up-open
 * states live in member flags that the button slots flip and the auto-hide tick reads. A menu
 * button opens its pop-up just below the bar and marks it open until that pop-up's aboutToHide
 * clears the mark. Placement goes through a PositionController, asked to place the bar after each
 * layout change and each resize or show of the parent window, and to slide it away or back on
 * auto-hide ticks. Collapsing runs a Transformer over the six middle buttons, relaying out on each
 * of its iterations.
 */
#include "loxi-viewer/actionbar/actionbarwidget.h"

#include "loxi-viewer/actionbar/actionsmenu.h"
#include "loxi-viewer/actionbar/menutelemetry.h"
#include "loxi-viewer/actionbar/multiscreenmenu.h"
#include "loxi-viewer/actionbar/optionsmenu.h"
#include "loxi-viewer/actionbar/positioncontroller.h"
#include "loxi-viewer/actionbar/transformer.h"
#include "loxi-viewer/actionbar/viewmenu.h"
#include "loxi-viewer/actionbar/volumelevelwidget.h"

#include <QCursor>
#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

// The icons are compiled into this library; a static library's resources are
// only linked in when asked for by name.
static void initActionBarIcons()
{
    Q_INIT_RESOURCE(actionbaricons);
}

namespace {

// Set on the bar itself, so it also reaches the menus and the volume pop-up, which are created as
// the bar's children.
const QString BAR_STYLE = QStringLiteral(
    "QToolButton { background-color: #4b5158; border: none; }"
    "QToolButton:pressed { background-color: #3c4147; }"
    "QToolButton::menu-indicator { image: none; }"
    "QMenu { background-color: #3c4147; color: #bab9ba; border: none; }"
    // The icon column is the item's 32 pixels of left padding.
    "QMenu::item { height: 32px; border: none; padding-left: 6px; padding-right: 24px; }"
    "QMenu::item:selected { color: #ffffff; background-color: #4b5158; }"
    "QMenu::item:disabled { color: #7a7f85; }"
    "QMenu::icon { padding-left: 4px; }"
    "QMenu::separator { height: 1px; background-color: #4b5158; margin: 8px 5px 7px 10px; }"
    // The menus mark a checked entry at its right end themselves.
    "QMenu::indicator { image: none; width: 0px; }"
    "QFrame#leftSide { background-color: #4b5158; border: none; }"
    "QWidget#background { background-color: #616870; border: none; margin: 0px; }"
    "QToolButton#pinButton, QToolButton#collapseButton { background-color: #616870; }"
    "QToolButton#pinButton:pressed, QToolButton#collapseButton:pressed { background-color: #3c4147; }");
// Given to the button whose pop-up is open, so it keeps its pressed colour while the pop-up shows;
// onAboutToHideMenu removes it again.
const QString POPUP_SHOWN_STYLE = QStringLiteral("QToolButton {background-color: #3c4147;}");

const QString FULL_SCREEN_ICON = QStringLiteral("icon-full-screen.png");
const QString LEAVE_FULL_SCREEN_ICON = QStringLiteral("icon-optimal-fit-collapse.png");
const QString PINNED_ICON = QStringLiteral("icon-pin-panel.png");
const QString UNPINNED_ICON = QStringLiteral("icon-unpin-panel.png");
const QString COLLAPSE_ICON = QStringLiteral("icon-collapse-panel.png");
const QString EXPAND_ICON = QStringLiteral("icon-expand-panel.png");
const QString VOLUME_ICON = QStringLiteral("icon-volume.png");
const QString MUTED_ICON = QStringLiteral("icon-volume-mute.png");

// A button's icon, faded while the button is off.
QIcon fadingIcon(const QString& normal)
{
    QIcon icon = ActionBarMenu::icon(normal);
    // Only sizes the icon actually provides get a faded copy; an icon that loaded nothing comes
    // back without a Disabled pixmap.
    for (const QSize& size : icon.availableSizes()) {
        // A new QPixmap's contents are undefined, so it is cleared to transparent before the 35%
        // opacity copy is drawn onto it.
        QPixmap faded(icon.pixmap(size).size());
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(0.35);
        painter.drawPixmap(0, 0, icon.pixmap(size));
        painter.end();
        // Registering the copy for Disabled mode makes Qt use it instead of its own greyed-out
        // rendering.
        icon.addPixmap(faded, QIcon::Disabled);
    }
    return icon;
}

// A button's icon with a picture of its own for the disabled state.
QIcon iconWithDisabled(const QString& normal, const QString& disabled)
{
    QIcon icon = ActionBarMenu::icon(normal);
    const QIcon off = ActionBarMenu::icon(disabled);
    // Only the sizes the disabled picture provides are added; any other size falls back to Qt's
    // generated disabled look.
    for (const QSize& size : off.availableSizes())
        icon.addPixmap(off.pixmap(size), QIcon::Disabled);
    return icon;
}

} // namespace

// The comma expression in the first member initializer runs initActionBarIcons before any menu
// constructor loads an icon from the resources.
ActionBarWidget::ActionBarWidget(QWidget* window)
    : QWidget(window), m_actionsMenu((initActionBarIcons(), new ActionsMenu(this))), m_viewMenu(new ViewMenu(this)),
      m_multiScreenMenu(new MultiScreenMenu(this)), m_optionsMenu(new OptionsMenu(this)),
      m_volume(new VolumeLevelWidget(this))
{
    setObjectName(QStringLiteral("ActionBarWidget"));
    setStyleSheet(BAR_STYLE);
    setAcceptDrops(true);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(3.8);
    shadow->setColor(QColor(0, 0, 0, 160));
    shadow->setOffset(0, 0.6);
    setGraphicsEffect(shadow);
    // The buttons exist only after buildForm, and the lines below that hide them and size the
    // volume pop-up depend on them.
    buildForm();

    m_autoHideTimer.setInterval(AUTO_HIDE_TICK);
    connect(&m_autoHideTimer, &QTimer::timeout, this, &ActionBarWidget::autoHideTick);

    connect(m_actionsMenu, &ActionsMenu::sigCtrlAltDel, this, &ActionBarWidget::sigCtrlAltDel);
    connect(m_actionsMenu, &ActionsMenu::sigCtrlEsc, this, &ActionBarWidget::sigCtrlEsc);
    connect(m_actionsMenu, &ActionsMenu::sigWinLock, this, &ActionBarWidget::sigWinLock);
    connect(m_actionsMenu, &ActionsMenu::sigSpecialKeys, this, &ActionBarWidget::sigSpecialKeys);
    connect(m_actionsMenu, &ActionsMenu::sigNonAppleKeyboard, this, &ActionBarWidget::sigNonAppleKeyboard);
    connect(m_viewMenu, &ViewMenu::sigBestFit, this, &ActionBarWidget::sigBestFit);
    connect(m_viewMenu, &ViewMenu::sigScale, this, &ActionBarWidget::sigScale);
    connect(m_viewMenu, &ViewMenu::sigFitToOrign, this, &ActionBarWidget::sigFitToOrign);
    connect(m_viewMenu, &ViewMenu::sigFullScreen, this, &ActionBarWidget::sigFullScreen);
    connect(m_multiScreenMenu, &MultiScreenMenu::sigSwitchScreen, this, &ActionBarWidget::sigSwitchScreen);
    connect(m_multiScreenMenu, &MultiScreenMenu::signalSetViewPortToDisplay, this,
            &ActionBarWidget::signalSetViewPortToDisplay);
    connect(m_optionsMenu, &OptionsMenu::sigEnableAudio, this, &ActionBarWidget::sigEnableAudio);
    for (QMenu* menu : {static_cast<QMenu*>(m_actionsMenu), static_cast<QMenu*>(m_viewMenu),
                        static_cast<QMenu*>(m_multiScreenMenu), static_cast<QMenu*>(m_optionsMenu)})
        connect(menu, &QMenu::aboutToHide, this, &ActionBarWidget::onAboutToHideMenu);
    connect(m_volume, &VolumeLevelWidget::aboutToHide, this, &ActionBarWidget::onAboutToHideMenu);
    connect(m_volume, &VolumeLevelWidget::volumeChanged, this, &ActionBarWidget::sigVolumeChanged);
    connect(m_volume, &VolumeLevelWidget::mute, this, &ActionBarWidget::onMute);

    // The options, volume and monitor buttons start disabled and hidden; slotEnableAudioAction
    // brings the volume button back and setMultiScreenButtonShown brings the monitor button back.
    m_optionsButton->setEnabled(false);
    m_optionsButton->hide();
    m_volumeButton->setEnabled(false);
    m_volumeButton->hide();
    m_multiScreenButton->setEnabled(false);
    m_multiScreenButton->hide();
    // Activating the fixed-size layout resizes the bar now, so height() on the next line is the
    // bar's real height; the volume pop-up gets one menu's width and the bar's height.
    m_layout->activate();
    m_volume->setFixedSize(ActionBarMenu::WIDTH, height());

    // Filtering the window's events lets eventFilter re-place the bar whenever the window is
    // resized or shown.
    if (window)
        window->installEventFilter(this);
    // The controller is created last; resizeEvent checks for null because the bar can be resized
    // before this line runs.
    m_position = new PositionController(this);
}

ActionBarWidget::~ActionBarWidget() = default;

void ActionBarWidget::buildForm()
{
    m_layout = new QHBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The bar is as wide as its visible buttons.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);

    m_leftSide = new QFrame(this);
    m_leftSide->setObjectName(QStringLiteral("leftSide"));
    auto* left = new QHBoxLayout(m_leftSide);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    m_dragHandle = new QLabel(m_leftSide);
    m_dragHandle->setObjectName(QStringLiteral("dragHandle"));
    m_dragHandle->setPixmap(ActionBarMenu::icon(QStringLiteral("icon-draggable-dots.png")).pixmap(QSize(10, 24)));
    // The handle spans the bar's full height, so pressing anywhere in that column starts a drag.
    m_dragHandle->setFixedSize(16, BUTTON_SIZE);
    m_dragHandle->setAlignment(Qt::AlignCenter);
    m_dragHandle->setCursor(Qt::SizeHorCursor);
    m_dragHandle->setToolTip(tr("Move"));
    left->addWidget(m_dragHandle);
    m_fullScreenButton = addButton(left, "fullScreenButton", FULL_SCREEN_ICON, tr("Full Screen"));
    m_actionsButton = addButton(left, "actionsButton", QStringLiteral("icon-actions.png"), tr("Actions"));
    m_viewButton = addButton(left, "viewButton", QStringLiteral("icon-view.png"), tr("View"));
    // An empty icon file skips fadingIcon; the next line gives the button a dedicated disabled
    // picture instead. The same holds for volume and options.
    m_multiScreenButton = addButton(left, "multiScreenButton", QString(), tr("Monitors"));
    m_multiScreenButton->setIcon(
        iconWithDisabled(QStringLiteral("icon-multimonitor.png"), QStringLiteral("icon-multimonitor-disabled.png")));
    m_volumeButton = addButton(left, "volumeButton", QString(), tr("Volume"));
    m_volumeButton->setIcon(iconWithDisabled(VOLUME_ICON, QStringLiteral("icon-volume-mute-disabled.png")));
    m_optionsButton = addButton(left, "optionsButton", QString(), tr("Options"));
    m_optionsButton->setIcon(
        iconWithDisabled(QStringLiteral("icon-setting.png"), QStringLiteral("icon-setting-disabled.png")));
    m_helpButton = addButton(left, "helpButton", QStringLiteral("icon-help.png"), tr("About"));
    m_layout->addWidget(m_leftSide);

    auto* background = new QWidget(this);
    background->setObjectName(QStringLiteral("background"));
    // A plain QWidget paints its style-sheet background only with this attribute set.
    background->setAttribute(Qt::WA_StyledBackground);
    auto* right = new QHBoxLayout(background);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    m_pinButton = addButton(right, "pinButton", UNPINNED_ICON, tr("Pin"));
    m_collapseButton = addButton(right, "collapseButton", COLLAPSE_ICON, tr("Collapse"));
    m_layout->addWidget(background);

    connect(m_fullScreenButton, &QToolButton::clicked, this, &ActionBarWidget::on_fullScreenButton_clicked);
    connect(m_actionsButton, &QToolButton::clicked, this, &ActionBarWidget::on_actionsButton_clicked);
    connect(m_viewButton, &QToolButton::clicked, this, &ActionBarWidget::on_viewButton_clicked);
    connect(m_multiScreenButton, &QToolButton::clicked, this, &ActionBarWidget::on_multiScreenButton_clicked);
    connect(m_volumeButton, &QToolButton::clicked, this, &ActionBarWidget::on_volumeButton_clicked);
    connect(m_helpButton, &QToolButton::clicked, this, &ActionBarWidget::on_helpButton_clicked);
    connect(m_pinButton, &QToolButton::clicked, this, &ActionBarWidget::on_pinButton_clicked);
    connect(m_collapseButton, &QToolButton::clicked, this, &ActionBarWidget::on_collapseButton_clicked);
}

QToolButton* ActionBarWidget::addButton(QHBoxLayout* row, const char* name, const QString& iconFile,
                                        const QString& toolTip)
{
    // The row's parent widget is the left frame or the background, so the button becomes its child
    // and button() can still find it recursively by its object name.
    auto* button = new QToolButton(row->parentWidget());
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(BUTTON_SIZE, BUTTON_SIZE);
    button->setIconSize(QSize(24, 24));
    button->setToolTip(toolTip);
    if (!iconFile.isEmpty())
        button->setIcon(fadingIcon(iconFile));
    row->addWidget(button);
    return button;
}

QToolButton* ActionBarWidget::button(const char* objectName) const
{
    // Searches all descendants by object name and returns null if no button has that name.
    return findChild<QToolButton*>(QString::fromLatin1(objectName));
}

void ActionBarWidget::setViewPortSource(std::function<ViewPortState()> source)
{
    m_viewPortSource = std::move(source);
}

void ActionBarWidget::fitToDevice(bool macDevice)
{
    m_actionsMenu->fitToDevice(macDevice);
}

bool ActionBarWidget::isTransforming() const
{
    // Null until the first collapse, which counts as not transforming.
    return m_transformer && m_transformer->isRunning();
}

void ActionBarWidget::showPopupMenu(QToolButton* button, QWidget* popup)
{
    // While this flag is set, autoHideTick will not slide the bar away.
    m_menuOpen = true;
    m_popupOwner = button;
    button->setStyleSheet(POPUP_SHOWN_STYLE);
    // The pop-up's left edge lines up with the button and its top with the bar's bottom: a button
    // at global x 300 on a 36-pixel bar at global y 0 opens it at (300, 36).
    const QPoint below(button->mapToGlobal(QPoint(0, 0)).x(), mapToGlobal(QPoint(0, height())).y());
    if (auto* menu = qobject_cast<QMenu*>(popup)) {
        menu->popup(below);
        return;
    }
    // The volume pop-up is not a QMenu, so it is moved and shown directly.
    popup->move(below);
    popup->show();
}

void ActionBarWidget::on_actionsButton_clicked()
{
    showPopupMenu(m_actionsButton, m_actionsMenu);
}

void ActionBarWidget::on_viewButton_clicked()
{
    showPopupMenu(m_viewButton, m_viewMenu);
}

void ActionBarWidget::on_multiScreenButton_clicked()
{
    // Rebuilding first decides whether the remote side still has several displays; when it has
    // only one, the button is hidden and the menu does not open.
    slotViewPortStateChanged();
    if (m_multiScreenButton->isVisible())
        showPopupMenu(m_multiScreenButton, m_multiScreenMenu);
}

void ActionBarWidget::on_volumeButton_clicked()
{
    showPopupMenu(m_volumeButton, m_volume);
}

void ActionBarWidget::on_helpButton_clicked()
{
    menutelemetry::logExecuted(QStringLiteral("show about"));
    Q_EMIT sigShowAboutDialog();
}

// All four menus and the volume pop-up report here, so whichever pop-up closed, the open flag
// clears and its button loses the pressed look.
void ActionBarWidget::onAboutToHideMenu()
{
    m_menuOpen = false;
    if (m_popupOwner) {
        m_popupOwner->setStyleSheet(QString());
        m_popupOwner = nullptr;
    }
}

void ActionBarWidget::on_fullScreenButton_clicked()
{
    // The bar's own state and icon flip before the menu action is triggered.
    setFullScreenState(!m_fullScreen);
    // The menu entry toggles with its trigger, and reports it.
    m_viewMenu->fullScreenAction()->trigger();
}

void ActionBarWidget::setFullScreenState(bool fullScreen)
{
    // Only the flag, icon and tool tip change here; nothing is emitted, so following the window
    // causes no loop.
    m_fullScreen = fullScreen;
    m_fullScreenButton->setIcon(fadingIcon(fullScreen ? LEAVE_FULL_SCREEN_ICON : FULL_SCREEN_ICON));
    m_fullScreenButton->setToolTip(fullScreen ? tr("Leave Full Screen") : tr("Full Screen"));
}

void ActionBarWidget::on_pinButton_clicked()
{
    // Only the flag and look change; autoHideTick reads the flag to keep a pinned bar in place.
    m_pinned = !m_pinned;
    m_pinButton->setIcon(fadingIcon(m_pinned ? PINNED_ICON : UNPINNED_ICON));
    m_pinButton->setToolTip(m_pinned ? tr("Unpin") : tr("Pin"));
}

void ActionBarWidget::on_collapseButton_clicked()
{
    // Clicks during a running fold are ignored so two transformers never move the same buttons.
    if (isTransforming())
        return;
    // The flag flips at once, but the icon and tool tip wait for transformationDone; the button
    // stays disabled until then.
    m_collapsed = !m_collapsed;
    m_collapseButton->setEnabled(false);
    // The finished previous transformer is deleted before the new one replaces it; deleting null
    // on the first collapse is a no-op.
    delete m_transformer;
    m_transformer = new Transformer({m_actionsButton, m_viewButton, m_multiScreenButton, m_volumeButton,
                                     m_optionsButton, m_helpButton},
                                    m_collapsed ? Transformer::Hide : Transformer::Show, this);
    // Relaying out before each step lets the fixed-size bar shrink or grow with the buttons and
    // stay placed.
    connect(m_transformer, &Transformer::beforeNextIteration, this, &ActionBarWidget::relayout);
    connect(m_transformer, &Transformer::transformationDone, this, &ActionBarWidget::transformationDone);
    m_transformer->start();
}

void ActionBarWidget::transformationDone()
{
    m_collapseButton->setIcon(fadingIcon(m_collapsed ? EXPAND_ICON : COLLAPSE_ICON));
    m_collapseButton->setToolTip(m_collapsed ? tr("Expand") : tr("Collapse"));
    m_collapseButton->setEnabled(true);
    // One last relayout settles the bar's final size after the last step.
    relayout();
}

void ActionBarWidget::onMute(bool isMute)
{
    // Mute changes are ignored while audio is disabled, so the disabled button keeps its look and
    // sigMute is not sent.
    if (!m_volumeButton->isEnabled())
        return;
    // The muted icon has no dedicated disabled picture; unmuting restores the one with it.
    m_volumeButton->setIcon(isMute ? ActionBarMenu::icon(MUTED_ICON)
                                   : iconWithDisabled(VOLUME_ICON, QStringLiteral("icon-volume-mute-disabled.png")));
    Q_EMIT sigMute(isMute);
}

void ActionBarWidget::slotViewPortStateChanged()
{
    // Without a source, a default ViewPortState goes to rebuild, whose result decides whether the
    // button shows.
    const ViewPortState state = m_viewPortSource ? m_viewPortSource() : ViewPortState();
    const bool several = m_multiScreenMenu->rebuild(state);
    setMultiScreenButtonShown(several);
}

void ActionBarWidget::setMultiScreenButtonShown(bool shown)
{
    qDebug() << "displayMultiScreenButton set to: " << (shown ? "Yes" : "No");
    m_multiScreenButton->setEnabled(shown);
    // A folded bar shows the button when it unfolds.
    m_multiScreenButton->setVisible(shown && !m_collapsed);
    // Dropping to a single display also closes the monitor menu if it is open.
    if (!shown && m_multiScreenMenu->isVisible())
        m_multiScreenMenu->hide();
    relayout();
}

void ActionBarWidget::slotFitTypeChanged(RspViewer::RspViewerFitType currentFit, RspViewer::RspViewerFitType,
                                         bool isBestFit)
{
    // A false result from showFit only logs the raw fit value; the menu is left as it was.
    if (!m_viewMenu->showFit(currentFit, isBestFit))
        qWarning() << "Invalid RspViewerFitType" << int(currentFit);
}

void ActionBarWidget::slotEnableAudioAction()
{
    m_volumeButton->setEnabled(true);
    // A collapsed bar keeps the button enabled but hidden until it unfolds.
    m_volumeButton->setVisible(!m_collapsed);
    relayout();
}

void ActionBarWidget::slotDisableAudioAction()
{
    m_volumeButton->setEnabled(false);
    m_volumeButton->hide();
    // The open volume pop-up is closed along with the button, so it is not left hanging over the
    // view.
    if (m_volume->isVisible())
        m_volume->hide();
    relayout();
}

void ActionBarWidget::relayout()
{
    // The layout has to resize the bar before place() runs, so the controller positions it with
    // its new size.
    m_layout->activate();
    m_position->place();
}

void ActionBarWidget::setAutoHide(bool on)
{
    if (on) {
        m_autoHideTimer.start();
        return;
    }
    m_autoHideTimer.stop();
    // The check runs 100 ms later: it brings a hidden bar back only if auto-hide was not switched
    // on again in the meantime, and the bar as context object drops it if the bar is destroyed
    // first.
    QTimer::singleShot(AUTO_HIDE_OFF_DELAY, this, [this] {
        if (m_position->isHidden() && !m_autoHideTimer.isActive())
            m_position->slide(true);
    });
}

void ActionBarWidget::autoHideTick()
{
    // The band is the bar's height from the top of the screen: with a 36-pixel bar, y 36 is inside
    // and y 37 is outside.
    const bool inTopBand = QCursor::pos().y() <= height();
    if (!inTopBand) {
        // The bar stays if it is pinned, a pop-up is open, a drag is in progress, or it is already
        // hidden.
        if (!m_pinned && !m_menuOpen && !m_position->isDragging() && !m_position->isHidden())
            m_position->slide(false);
    } else if (m_position->isHidden()) {
        m_position->slide(true);
    }
}

bool ActionBarWidget::eventFilter(QObject* watched, QEvent* event)
{
    // parent() is the window given to the constructor, the only object this filter is installed
    // on; the event is never consumed.
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        m_position->place();
    return QWidget::eventFilter(watched, event);
}

void ActionBarWidget::mousePressEvent(QMouseEvent* event)
{
    // childAt returns the deepest child, so only a left press right on the handle label starts a
    // drag; presses on buttons reach the buttons.
    if (event->button() == Qt::LeftButton && childAt(event->pos()) == m_dragHandle) {
        m_position->startDrag(event->globalPos());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ActionBarWidget::mouseMoveEvent(QMouseEvent* event)
{
    // The widget that took the press receives the following moves, so a drag keeps following the
    // pointer even outside the handle.
    if (m_position->isDragging()) {
        m_position->dragTo(event->globalPos());
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void ActionBarWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_position->isDragging()) {
        // Release ends the drag; a release without a drag goes to the default handling.
        m_position->endDrag();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ActionBarWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Resizes can arrive before the constructor has created the controller.
    if (m_position)
        m_position->place();
}
