#pragma once

#include "loxi-viewer/actionbar/actionbarmenu.h"
#include "loxi-viewer/viewportstate.h"

#include <QList>

// The remote side's monitors: the next one, all of them, or one by number.
class MultiScreenMenu final : public ActionBarMenu
{
    Q_OBJECT
public:
    explicit MultiScreenMenu(QWidget* parent);

    QAction* switchScreenAction() const { return m_switchScreen; }
    // "All monitors" first, then one entry per monitor, in the menu's order.
    QList<QAction*> displayActions() const { return m_displays; }

    // Brings the monitor entries in line with the view's state: one entry per
    // display and the current one checked. False when the remote side has a
    // single display, and the entries were left as they were.
    bool rebuild(const ViewPortState& state);

Q_SIGNALS:
    void sigSwitchScreen();
    void signalSetViewPortToDisplay(int displayNumber);

private:
    void displayItemClicked(bool checked);
    QAction* addDisplay(const QString& text, const QString& iconFile, int display);

    QActionGroup* m_group;
    QAction* m_switchScreen;
    QList<QAction*> m_displays;
};
