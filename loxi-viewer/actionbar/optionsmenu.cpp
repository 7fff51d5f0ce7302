/*
 * The audio entry starts checked and disabled, so it cannot be toggled until it is enabled; each
 * toggle emits its new state.
 */
#include "loxi-viewer/actionbar/optionsmenu.h"

OptionsMenu::OptionsMenu(QWidget* parent) : ActionBarMenu(parent), m_enableAudio(addEntry(tr("Enable Audio"), QString(), true))
{
    setObjectName(QStringLiteral("OptionsMenu"));
    m_enableAudio->setChecked(true);
    m_enableAudio->setEnabled(false);
    connect(m_enableAudio, &QAction::triggered, this, &OptionsMenu::sigEnableAudio);
}
