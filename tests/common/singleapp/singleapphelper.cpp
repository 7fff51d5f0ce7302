// Starts like the controller: the first instance prints "first" and then every
// word and text it receives, one per line; a later one prints "client", hands
// over its word or link and prints "sent 1" or "sent 0".
//
//   --id ID            identifier (default QEL)
//   --link-hex HEX     hand over this UTF-8 text as id 8 instead of "activate"
//   --link-size N      hand over a text of N letters as id 8
//   --word WORD        hand over this word instead of "activate"
//   --raw-index N      send a raw word frame with index N
//   --late-window MS   first instance: wait MS between taking the lock and
//                      creating its window
//   --busy MS          first instance: block MS before running its event loop
//   --spawn PROGRAM    first instance: start PROGRAM (with argument 60), print
//                      "child <pid>" and exit at once

#include "common/singleapp/messagewidgetwin.h"
#include "common/singleapp/qtsingleapplication.h"
#include "common/singleapp/windowmessage.h"
#include "platform/instance/messageclient.h"
#include "platform/instance/privatefolder.h"

#include "common/constants/productconstants.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QProcess>
#include <QThread>

#include <cstdio>

namespace {

void say(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray digest(const QByteArray& data)
{
    return "len=" + QByteArray::number(data.size()) +
           " sha256=" + QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

void printMessages(MessageWidgetWin* window)
{
    QObject::connect(window, &MessageWidgetWin::messageReceived,
                     [](const QString& word) { say("word " + word.toUtf8()); });
    // Long texts as their length and digest: the test reads the output only
    // after the sender is done, and a pipe holds just 64 KiB.
    QObject::connect(window, &MessageWidgetWin::messageCopyDataReceived, [](int id, const QByteArray& data) {
        say("data " + QByteArray::number(id) + ' ' + (data.size() <= 4096 ? data.toHex() : digest(data)));
    });
}

bool sendRawIndex(const QString& identifier, int index)
{
    const auto folder = platform::instance::privateFolder(COMPANY_NAME);
    const QString path = folder.path + QLatin1Char('/') + platform::instance::fileNameFor(identifier) +
                         QStringLiteral(".socket");
    const platform::instance::Frame frame{
        windowMessageId(), platform::instance::Frame::Kind::Word, index, {}};
    return platform::instance::sendFrame(path, frame) == platform::instance::SendResult::Handled;
}

} // namespace

int main(int argc, char* argv[])
{
    SharedTools::QtSingleApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption idOption(QStringLiteral("id"), QString(), QStringLiteral("id"),
                                      QStringLiteral("QEL"));
    const QCommandLineOption linkOption(QStringLiteral("link-hex"), QString(), QStringLiteral("hex"));
    const QCommandLineOption sizeOption(QStringLiteral("link-size"), QString(), QStringLiteral("n"));
    const QCommandLineOption wordOption(QStringLiteral("word"), QString(), QStringLiteral("word"));
    const QCommandLineOption rawOption(QStringLiteral("raw-index"), QString(), QStringLiteral("n"));
    const QCommandLineOption lateOption(QStringLiteral("late-window"), QString(), QStringLiteral("ms"));
    const QCommandLineOption busyOption(QStringLiteral("busy"), QString(), QStringLiteral("ms"));
    const QCommandLineOption spawnOption(QStringLiteral("spawn"), QString(), QStringLiteral("program"));
    parser.addOptions(
        {idOption, linkOption, sizeOption, wordOption, rawOption, lateOption, busyOption, spawnOption});
    parser.process(app);
    const QString identifier = parser.value(idOption);

    MessageWidgetWin* window = nullptr;
    std::unique_ptr<MessageWidgetWin> lateWindow;
    if (parser.isSet(lateOption)) {
        lateWindow = std::make_unique<MessageWidgetWin>(identifier);
        window = lateWindow.get();
    } else {
        app.initMessageWindow(identifier);
        window = app.messageWindow();
    }

    if (window->isClient()) {
        say("client");
        // A late window is a way to start a slow first instance only.
        if (lateWindow)
            return 3;
        bool sent = false;
        if (parser.isSet(rawOption)) {
            sent = sendRawIndex(identifier, parser.value(rawOption).toInt());
        } else if (parser.isSet(sizeOption)) {
            sent = app.sendMessageCopyData(8, QString(parser.value(sizeOption).toInt(), QLatin1Char('x')));
        } else if (parser.isSet(linkOption)) {
            const QByteArray link = QByteArray::fromHex(parser.value(linkOption).toLatin1());
            sent = app.sendMessageCopyData(8, QString::fromUtf8(link));
        } else {
            sent = app.sendMessage(parser.isSet(wordOption) ? parser.value(wordOption)
                                                            : QStringLiteral("activate"));
        }
        say(sent ? "sent 1" : "sent 0");
        return 0;
    }

    say("first");
    if (parser.isSet(spawnOption)) {
        qint64 pid = 0;
        if (!QProcess::startDetached(parser.value(spawnOption), {QStringLiteral("60")}, QString(), &pid))
            return 2;
        say("child " + QByteArray::number(pid));
        return 0;
    }
    if (lateWindow) {
        QThread::msleep(parser.value(lateOption).toULong());
        lateWindow->create();
    }
    printMessages(window);
    if (parser.isSet(busyOption))
        QThread::msleep(parser.value(busyOption).toULong());
    return app.exec();
}
