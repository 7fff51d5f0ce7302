/*
 * Builds three mutually exclusive fit entries, with Best Fit checked at the start, and a separate
 * checkable Full Screen entry, and relays each trigger as a signal. showFit moves the check to
 * match a fit chosen elsewhere; setChecked does not emit triggered, so no signal goes out.
 */
#include "loxi-viewer/actionbar/viewmenu.h"

#include <QActionGroup>

ViewMenu::ViewMenu(QWidget* parent)
    : ActionBarMenu(parent), m_bestFit(addEntry(tr("Best Fit"), QStringLiteral("icon-best-fit.png"), true)),
      m_scaled(addEntry(tr("Scaled"), QStringLiteral("icon-scaled.png"), true)),
      m_original(addEntry(tr("Original"), QStringLiteral("icon-original.png"), true))
{
    setObjectName(QStringLiteral("ViewMenu"));
    auto* fits = new QActionGroup(this);
    fits->setExclusive(true);
    for (QAction* fit : {m_bestFit, m_scaled, m_original})
        fits->addAction(fit);
    m_bestFit->setChecked(true);
    addSeparator();
    m_fullScreen = addEntry(tr("Full Screen"), QStringLiteral("icon-full-screen.png"), true);

    connect(m_bestFit, &QAction::triggered, this, &ViewMenu::sigBestFit);
    connect(m_scaled, &QAction::triggered, this, &ViewMenu::sigScale);
    connect(m_original, &QAction::triggered, this, &ViewMenu::sigFitToOrign);
    connect(m_fullScreen, &QAction::triggered, this, &ViewMenu::sigFullScreen);
}

// A best fit overrides the fit type. For any fit type other than origin or scale, the check stays
// where it was and the result is false.
bool ViewMenu::showFit(RspViewer::RspViewerFitType fit, bool isBestFit)
{
    if (isBestFit) {
        m_bestFit->setChecked(true);
        return true;
    }
    switch (fit) {
    case RspViewer::FitToOrigin:
        m_original->setChecked(true);
        return true;
    case RspViewer::FitScale:
        m_scaled->setChecked(true);
        return true;
    default:
        return false;
    }
}
