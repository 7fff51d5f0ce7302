#pragma once

#include <QIcon>
#include <QMenu>

class QActionGroup;

// What the action bar's menus share: their width, their entry icons, and the
// telemetry of every entry placed in them.
class ActionBarMenu : public QMenu
{
    Q_OBJECT
public:
    static constexpr int WIDTH = 192;

    // One of the bar's pictures, by its file name.
    static QIcon icon(const QString& fileName);

protected:
    explicit ActionBarMenu(QWidget* parent);

    // A new entry at the menu's end, reported when triggered.
    QAction* addEntry(const QString& text, const QString& iconFile = QString(), bool checkable = false);

    void paintEvent(QPaintEvent* event) override;
};
