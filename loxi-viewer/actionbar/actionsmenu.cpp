/*
 * Builds the menu of keys and commands for the remote side and turns each entry's trigger into its
 * own signal, with checkable entries passing their new checked state. fitToDevice is meant to run
 * after construction, once the device's system is known.
 */
#include "loxi-viewer/actionbar/actionsmenu.h"

ActionsMenu::ActionsMenu(QWidget* parent)
    : ActionBarMenu(parent), m_ctrlAltDel(addEntry(tr("Send Ctrl+Alt+Del"), QStringLiteral("icon-send-ctrl-alt-del.png"))),
      m_winLock(addEntry(tr("Lock Session"), QStringLiteral("icon-lock-computer.png")))
{
    setObjectName(QStringLiteral("ActionsMenu"));
    addSeparator();
    m_specialKeys = addEntry(tr("Send Special Keys"), QString(), true);
    m_specialKeys->setChecked(true);
    m_nonAppleKeyboard = addEntry(tr("Non-Apple keyboard"), QString(), true);
    // Parented to the menu but never added to it, so it has no menu entry, and removeAction on it
    // in fitToDevice has nothing to take out.
    m_ctrlEsc = new QAction(icon(QStringLiteral("icon-send-ctrl-alt-del.png")), tr("Send Ctrl+Esc"), this);

    connect(m_ctrlAltDel, &QAction::triggered, this, &ActionsMenu::sigCtrlAltDel);
    connect(m_winLock, &QAction::triggered, this, &ActionsMenu::sigWinLock);
    connect(m_specialKeys, &QAction::triggered, this, &ActionsMenu::sigSpecialKeys);
    connect(m_nonAppleKeyboard, &QAction::triggered, this, &ActionsMenu::sigNonAppleKeyboard);
    connect(m_ctrlEsc, &QAction::triggered, this, &ActionsMenu::sigCtrlEsc);
}

void ActionsMenu::fitToDevice(bool macDevice)
{
    if (macDevice) {
        removeAction(m_ctrlAltDel);
        removeAction(m_ctrlEsc);
    } else {
        removeAction(m_nonAppleKeyboard);
    }
}
