#pragma once

#include "loxi-viewer/actionbar/actionbarmenu.h"
#include "loxi-viewer/fittype.h"

// How the remote desktop is fitted into the window.
class ViewMenu final : public ActionBarMenu
{
    Q_OBJECT
public:
    explicit ViewMenu(QWidget* parent);

    QAction* bestFitAction() const { return m_bestFit; }
    QAction* scaledAction() const { return m_scaled; }
    QAction* originalAction() const { return m_original; }
    QAction* fullScreenAction() const { return m_fullScreen; }

    // Checks the entry of the view's fit without triggering it; false (and
    // nothing changes) for a fit the menu has no entry for.
    bool showFit(RspViewer::RspViewerFitType fit, bool isBestFit);

Q_SIGNALS:
    void sigBestFit();
    void sigScale();
    void sigFitToOrign();
    void sigFullScreen(bool checked);

private:
    QAction* m_bestFit;
    QAction* m_scaled;
    QAction* m_original;
    QAction* m_fullScreen;
};
