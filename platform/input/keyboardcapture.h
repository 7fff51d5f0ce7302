#pragma once

#include <QObject>

namespace platforminput {

// Takes the key events of chosen keys from the whole application before any
// widget or shortcut sees them, so that each reaches its target once.
// Together with a keyboard grab of the target's window it keeps keys such as
// Alt, Tab or the Windows keys away from the desktop as well.
class KeyboardCapture final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyboardCapture)

public:
    class Target
    {
    public:
        // Whether the key (scan code, extended flag as bit 8) is taken now.
        virtual bool takesKey(quint16 scanCode) const = 0;
        virtual void capturedKey(quint16 scanCode, bool pressed) = 0;

    protected:
        ~Target() = default;
    };

    explicit KeyboardCapture(Target& target);
    ~KeyboardCapture() override;

    // False when there is no application whose events could be filtered.
    bool install();
    void remove();
    bool isInstalled() const { return m_installed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Target& m_target;
    bool m_installed = false;
};

} // namespace platforminput
