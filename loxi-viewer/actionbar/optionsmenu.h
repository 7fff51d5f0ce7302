/*
 * Declares the session options menu, with one checkable audio entry whose toggles are emitted as
 * sigEnableAudio.
 */
#pragma once

#include "loxi-viewer/actionbar/actionbarmenu.h"

// Session options.
class OptionsMenu final : public ActionBarMenu
{
    Q_OBJECT
public:
    explicit OptionsMenu(QWidget* parent);

    QAction* enableAudioAction() const { return m_enableAudio; }

Q_SIGNALS:
    void sigEnableAudio(bool checked);

private:
    QAction* m_enableAudio;
};
