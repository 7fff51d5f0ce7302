#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>

#include <memory>

class MessageWidgetWin;

namespace SharedTools {

// Application base of a program that runs once per user session: a second
// start finds the first through the message window and hands it a word or a
// text. The derived application calls initMessageWindow from its constructor.
class QtSingleApplication : public QApplication
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtSingleApplication)

public:
    QtSingleApplication(int& argc, char** argv);
    ~QtSingleApplication() override;

    void initMessageWindow(const QString& identifier);
    MessageWidgetWin* messageWindow() const { return m_messageWindow.get(); }

public Q_SLOTS:
    bool sendMessage(const QString& message, int timeout);
    bool sendMessage(const QString& message);
    bool sendMessageCopyData(int nMessageId, const QString& rcData);
    void activateWindow(const QString& message);

Q_SIGNALS:
    void messageReceived(const QString& message);
    void messageCopyDataReceived(int nMessageId, const QByteArray& data);
    void fileOpenRequest(const QString& file, const QString& unused);

protected:
    bool event(QEvent* event) override;

private:
    std::unique_ptr<MessageWidgetWin> m_messageWindow;
    QString m_appId;
    QPointer<QWidget> m_activationWindow;
};

} // namespace SharedTools
