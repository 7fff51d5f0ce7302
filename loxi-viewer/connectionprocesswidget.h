#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

// The page the window shows while no remote picture is on screen: an icon or
// animation, a headline, a detail line, and Cancel while the remote user has
// to approve the takeover.
class ConnectionProcessWidget final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionProcessWidget)

public:
    explicit ConnectionProcessWidget(QWidget* parent = nullptr);
    ~ConnectionProcessWidget() override;

    // The headline and the detail line; an empty detail takes no room.
    void setTexts(const QString& headline, const QString& detail);

    QLabel* statusIco() const { return m_statusIco; }
    QLabel* descriptionLabel() const { return m_descriptionLabel; }
    QLabel* detailedDescriptionLabel() const { return m_detailedDescriptionLabel; }
    QPushButton* reconnecButton() const { return m_reconnecButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    // Cancel, and the row it sits in, are shown only while waiting for approval.
    void setCancelVisible(bool visible);

Q_SIGNALS:
    void sigCancelButtonTriggered();

private Q_SLOTS:
    void on_cancelButton_clicked();

private:
    QLabel* m_statusIco;
    QLabel* m_descriptionLabel;
    QLabel* m_detailedDescriptionLabel;
    QFrame* m_buttonsFrame;
    QPushButton* m_reconnecButton;
    QPushButton* m_cancelButton;
};
