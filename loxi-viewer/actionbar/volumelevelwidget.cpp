/*
 * Builds the volume pop-up and keeps its three controls in step. Every slider move, whether
 * dragged or set by the mute button, goes through onSliderValueChanged. That slot updates the
 * number, the mute icon and the mute state, and emits the signals. The mute button only moves the
 * slider, to 0 or back to the remembered level, so muting and unmuting share that one path. Hiding
 * the pop-up emits aboutToHide after Qt's own hide handling.
 */
#include "loxi-viewer/actionbar/volumelevelwidget.h"

#include "loxi-viewer/actionbar/actionbarmenu.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

namespace {

const QString VOLUME_ICON = QStringLiteral("icon-volume.png");
const QString MUTED_ICON = QStringLiteral("icon-volume-mute.png");

} // namespace

VolumeLevelWidget::VolumeLevelWidget(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), m_frame(new QFrame(this)),
      m_muteButton(new QToolButton(m_frame)), m_slider(new QSlider(Qt::Horizontal, m_frame)),
      m_label(new QLabel(m_frame))
{
    setObjectName(QStringLiteral("Form"));
    setStyleSheet(QStringLiteral("QWidget { background-color: #3c4147; color: #bab9ba; }"
                                 "QToolButton { background-color: #3c4147; border: none; }"));
    m_frame->setObjectName(QStringLiteral("frame"));
    m_muteButton->setObjectName(QStringLiteral("muteButton"));
    m_muteButton->setIcon(ActionBarMenu::icon(VOLUME_ICON));
    m_muteButton->setIconSize(QSize(24, 24));
    m_muteButton->setToolTip(tr("Mute"));
    m_slider->setObjectName(QStringLiteral("volumeSlider"));
    m_slider->setRange(0, FULL_VOLUME);
    m_slider->setValue(FULL_VOLUME);
    m_label->setObjectName(QStringLiteral("volumeLevelLabel"));
    m_label->setText(QString::number(FULL_VOLUME));
    // Wide enough for the three digits of the top level plus two pixels, so the row does not shift
    // as the number gets shorter.
    m_label->setMinimumWidth(m_label->fontMetrics().horizontalAdvance(QStringLiteral("100")) + 2);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* row = new QHBoxLayout(m_frame);
    row->setContentsMargins(6, 0, 10, 0);
    row->addWidget(m_muteButton);
    row->addWidget(m_slider, 1);
    row->addWidget(m_label);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_frame);

    connect(m_slider, &QSlider::valueChanged, this, &VolumeLevelWidget::onSliderValueChanged);
    connect(m_muteButton, &QToolButton::clicked, this, &VolumeLevelWidget::on_muteButton_clicked);
}

void VolumeLevelWidget::onSliderValueChanged(int value)
{
    m_label->setText(QString::number(value));
    // Reaching 0 mutes. It emits mute(true) and then volumeChanged(0), and m_lastVolume keeps the
    // level from before, e.g. 40, for the button to restore.
    if (value == 0 && !m_muted) {
        m_muteButton->setIcon(ActionBarMenu::icon(MUTED_ICON));
        m_muted = true;
        Q_EMIT mute(true);
        Q_EMIT volumeChanged(0);
        return;
    }
    // Any non-zero level after muting unmutes. For example, dragging from 0 to 15 emits
    // mute(false) before volumeChanged(15).
    if (m_muted && value != 0) {
        m_muted = false;
        Q_EMIT mute(false);
        m_muteButton->setIcon(ActionBarMenu::icon(VOLUME_ICON));
    }
    // Zero is never a level to come back to.
    if (value != 0)
        m_lastVolume = value;
    Q_EMIT volumeChanged(value);
}

void VolumeLevelWidget::on_muteButton_clicked()
{
    // setValue emits valueChanged only on a real change, so the slot above does the rest. Going
    // back from 0 to m_lastVolume takes its unmute branch.
    m_slider->setValue(m_muted ? m_lastVolume : 0);
}

void VolumeLevelWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    Q_EMIT aboutToHide();
}
