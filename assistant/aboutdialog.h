#pragma once

#include <QDialog>
#include <QPoint>

#include <memory>

namespace Ui {
class AboutScreenDialog;
}

// The About window: logo, program version, the Morva server of the current
// location and, once the update check has found a newer version, a link to its
// installer. Reads the check's last report from the application object.
class AboutDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutDialog)

public:
    AboutDialog();
    ~AboutDialog() override;

public Q_SLOTS:
    void show();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void updateVersionLine();
    static void openLink(const QString& link);

    std::unique_ptr<Ui::AboutScreenDialog> m_ui;
    QPoint m_lastMousePosition;
};
