/*
 * Gives the action bar's menus a fixed width, a proxy style, icons loaded from the bar's resource
 * folder, and a paint pass that draws a mark over every checked, visible, checkable entry after
 * the normal menu painting. Entries made through addEntry go to the telemetry follow call as they
 * are created.
 */
#include "loxi-viewer/actionbar/actionbarmenu.h"

#include "loxi-viewer/actionbar/menuiconproxystyle.h"
#include "loxi-viewer/actionbar/menutelemetry.h"

#include <QPainter>

namespace {

constexpr int MARK_SIZE = 16;
constexpr int MARK_MARGIN = 6;

} // namespace

ActionBarMenu::ActionBarMenu(QWidget* parent) : QMenu(parent)
{
    // Equal minimum and maximum pin the width to WIDTH, 192 pixels.
    setMinimumWidth(WIDTH);
    setMaximumWidth(WIDTH);
    auto* style = new MenuIconProxyStyle();
    // setStyle does not take ownership of a style, so parenting it to the menu ties its lifetime
    // to the menu's.
    style->setParent(this);
    setStyle(style);
}

QIcon ActionBarMenu::icon(const QString& fileName)
{
    return QIcon(QStringLiteral(":/viewer/action_bar/") + fileName);
}

QAction* ActionBarMenu::addEntry(const QString& text, const QString& iconFile, bool checkable)
{
    QAction* action = addAction(text);
    if (!iconFile.isEmpty())
        action->setIcon(icon(iconFile));
    action->setCheckable(checkable);
    menutelemetry::follow(action);
    return action;
}

void ActionBarMenu::paintEvent(QPaintEvent* event)
{
    QMenu::paintEvent(event);
    // A checked entry shows the mark at its right end, whether it has an icon
    // or not (the style sheet's indicator only serves entries without one).
    const QPixmap mark = icon(QStringLiteral("icon-current-selected.png")).pixmap(MARK_SIZE, MARK_SIZE);
    QPainter painter(this);
    for (QAction* action : actions()) {
        if (!action->isCheckable() || !action->isChecked() || !action->isVisible())
            continue;
        const QRect item = actionGeometry(action);
        // For an item with right() 191 and centre y 100, the mark's left edge is 191 - 6 - 16 =
        // 169 and its top is 100 - 8 + 1 = 93.
        painter.drawPixmap(item.right() - MARK_MARGIN - MARK_SIZE, item.center().y() - MARK_SIZE / 2 + 1, mark);
    }
}
