#pragma once

#include "loxi-viewer/actionbar/actionbarmenu.h"

// Keys and commands for the remote side.
class ActionsMenu final : public ActionBarMenu
{
    Q_OBJECT
public:
    explicit ActionsMenu(QWidget* parent);

    QAction* ctrlAltDelAction() const { return m_ctrlAltDel; }
    QAction* winLockAction() const { return m_winLock; }
    QAction* specialKeysAction() const { return m_specialKeys; }
    QAction* nonAppleKeyboardAction() const { return m_nonAppleKeyboard; }
    // Not placed in the menu.
    QAction* ctrlEscAction() const { return m_ctrlEsc; }

    // Takes out the entries that mean nothing on the device's system: for a
    // macOS device the Windows key combinations (Ctrl+Alt+Del, Ctrl+Esc), for
    // any other the choice of a non-Apple keyboard. "Send Special Keys" stays
    // for both: it decides whether Tab, Alt, Escape and the like go to the device.
    void fitToDevice(bool macDevice);

Q_SIGNALS:
    void sigCtrlAltDel();
    void sigCtrlEsc();
    void sigWinLock();
    void sigSpecialKeys(bool checked);
    void sigNonAppleKeyboard(bool checked);

private:
    QAction* m_ctrlAltDel;
    QAction* m_winLock;
    QAction* m_specialKeys;
    QAction* m_nonAppleKeyboard;
    QAction* m_ctrlEsc;
};
