/*
 * Keeps the monitor entries in an exclusive group: "All monitors", with number 0, from
 * construction, then "Monitor 1" onwards, each entry carrying its number in a dynamic property.
 * rebuild resizes the list to the state's display count and checks the current display, and
 * displayItemClicked turns a click back into the entry's number.
 */
#include "loxi-viewer/actionbar/multiscreenmenu.h"

#include "remoting/limits.h"

#include <QActionGroup>
#include <QDebug>
#include <QVariant>

#include <algorithm>

namespace {

const char* const DISPLAY_PROPERTY = "id_display";

} // namespace

MultiScreenMenu::MultiScreenMenu(QWidget* parent)
    : ActionBarMenu(parent), m_group(new QActionGroup(this)),
      m_switchScreen(addEntry(tr("Switch Screen"), QStringLiteral("icon-show-next-monitor.png")))
{
    setObjectName(QStringLiteral("MultiScreenMenu"));
    m_group->setExclusive(true);
    addSeparator();
    addDisplay(tr("All monitors"), QStringLiteral("icon-show-all-monitors.png"), 0)->setChecked(true);
    connect(m_switchScreen, &QAction::triggered, this, &MultiScreenMenu::sigSwitchScreen);
}

QAction* MultiScreenMenu::addDisplay(const QString& text, const QString& iconFile, int display)
{
    QAction* action = addEntry(text, iconFile, true);
    action->setProperty(DISPLAY_PROPERTY, display);
    m_group->addAction(action);
    connect(action, &QAction::triggered, this, &MultiScreenMenu::displayItemClicked);
    m_displays.append(action);
    return action;
}

bool MultiScreenMenu::rebuild(const ViewPortState& state)
{
    m_switchScreen->setEnabled(state.multiScreen);
    // No more entries than a desktop has monitors, whatever the state claims.
    const int count = std::clamp(state.displayCount, 1, remoting::embedded::kMaxScreens);
    if (count <= 1)
        return false;
    // A matched list holds count + 1 entries, since index 0 is All monitors. Going from 4 displays
    // to 2 drops Monitor 4, then Monitor 3, from the end.
    while (m_displays.size() > count + 1) {
        QAction* gone = m_displays.takeLast();
        gone->disconnect(this);
        m_group->removeAction(gone);
        removeAction(gone);
        gone->deleteLater();
    }
    // New entries take their index as their number, so a monitor's number always equals its
    // position in the list.
    for (int display = m_displays.size(); display <= count; ++display) {
        addDisplay(tr("Monitor %1").arg(display), QStringLiteral("icon-monitor.png"), display)
            ->setEnabled(state.multiScreen);
    }
    for (QAction* action : qAsConst(m_displays)) {
        // If no entry has the current display's number, the entry checked before stays checked.
        if (action->property(DISPLAY_PROPERTY).toInt() == state.currentDisplay)
            action->setChecked(true);
    }
    qDebug().noquote() << QStringLiteral("Monitor entries: %1").arg(count);
    return true;
}

void MultiScreenMenu::displayItemClicked(bool)
{
    // Reads the number from the entry that sent the trigger. Without a sender, or without an int
    // property, nothing is emitted.
    const QVariant display = sender() ? sender()->property(DISPLAY_PROPERTY) : QVariant();
    if (display.userType() == QMetaType::Int)
        Q_EMIT signalSetViewPortToDisplay(display.toInt());
}
