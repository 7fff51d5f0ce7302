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
    // macOS device Ctrl+Alt+Del and the capture of the Windows keys, for any
    // other the choice of a non-Apple keyboard.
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
