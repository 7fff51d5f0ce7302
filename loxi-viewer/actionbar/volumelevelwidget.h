#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QSlider;
class QToolButton;

// The volume pop-up under the bar's volume button: a mute button, a slider
// from 0 to 100 and the level as a number. Muting remembers the level, and
// unmuting brings it back.
class VolumeLevelWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int FULL_VOLUME = 100;

    explicit VolumeLevelWidget(QWidget* parent = nullptr);

    QSlider* volumeSlider() const { return m_slider; }
    QToolButton* muteButton() const { return m_muteButton; }
    QLabel* volumeLevelLabel() const { return m_label; }
    bool isMuted() const { return m_muted; }
    int lastVolume() const { return m_lastVolume; }

Q_SIGNALS:
    void volumeChanged(int volume);
    void aboutToHide();
    void mute(bool isMute);

public Q_SLOTS:
    void onSliderValueChanged(int value);
    void on_muteButton_clicked();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QFrame* m_frame;
    QToolButton* m_muteButton;
    QSlider* m_slider;
    QLabel* m_label;
    bool m_muted = false;
    // The level unmuting returns to. It starts at the slider's own level, so
    // that muting before any change can be undone.
    int m_lastVolume = FULL_VOLUME;
};
