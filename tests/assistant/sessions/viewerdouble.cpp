// A scripted viewer for the controller's tests, started by the controller as
// its viewer program. It connects back, sends AUTH with its argument, writes
// every message it receives as one line of <VIEWER_DOUBLE_TRANSCRIPTS>/<uuid>,
// and acts on VIEWER_DOUBLE_SCRIPT, one rule a line:
//   WORD=>TEXT   after receiving WORD, send TEXT ("=>TEXT" alone: right after AUTH)
//   TEXT may be !crash (abort), !exit N (exit with N, without closing), !quiet (send nothing more)
// VIEWER_DOUBLE_NO_CONNECT=1 ends it with code 0 before it connects. On CLOSE
// it answers ABOUT_TO_CLOSE:0 and exits with 0.
#include "common/ipc/ipcmessage.h"
#include "common/ipc/ipctcpclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMultiHash>

#include <chrono>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;

QMultiHash<QString, QString> readScript()
{
    QMultiHash<QString, QString> rules;
    const QString script = qEnvironmentVariable("VIEWER_DOUBLE_SCRIPT");
    for (const QString& line : script.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int arrow = line.indexOf(QStringLiteral("=>"));
        if (arrow >= 0)
            rules.insert(line.left(arrow), line.mid(arrow + 2));
    }
    return rules;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2 || qEnvironmentVariable("VIEWER_DOUBLE_NO_CONNECT") == QLatin1String("1"))
        return 0;
    const QString uuid = QString::fromLocal8Bit(argv[1]);
    const QMultiHash<QString, QString> rules = readScript();

    QFile transcript(QDir(qEnvironmentVariable("VIEWER_DOUBLE_TRANSCRIPTS")).filePath(uuid));
    if (!transcript.open(QIODevice::WriteOnly | QIODevice::Append))
        return 3;

    remote::ipc::IpcTcpClient client;
    bool quiet = false;
    const auto act = [&](const QString& word) {
        // Rules are kept in reverse order of insertion by the hash: send in script order.
        QStringList texts = rules.values(word);
        std::reverse(texts.begin(), texts.end());
        for (const QString& text : qAsConst(texts)) {
            if (quiet)
                return;
            if (text == QLatin1String("!crash"))
                std::abort();
            if (text.startsWith(QLatin1String("!exit "))) {
                client.waitForBytesWritten(5000ms);
                std::exit(text.mid(6).toInt());
            }
            if (text == QLatin1String("!quiet")) {
                quiet = true;
                return;
            }
            client.sendMessage(text);
        }
    };
    QObject::connect(&client, &remote::ipc::IpcTcpClient::onIpcConnected, &app, [&] {
        client.sendMessage(QStringLiteral("AUTH:") + uuid);
        act(QString());
    });
    QObject::connect(&client, &remote::ipc::IpcTcpClient::onReceiveMessage, &app, [&](const QString& text) {
        transcript.write(text.toUtf8() + '\n');
        transcript.flush();
        const QString word = remote::ipc::IpcMessage(text).command();
        act(word);
        if (word == QLatin1String("CLOSE") && !quiet) {
            client.sendMessage(QStringLiteral("ABOUT_TO_CLOSE:0"));
            client.waitForBytesWritten(5000ms);
            app.exit(0);
        }
    });
    QObject::connect(&client, &remote::ipc::IpcTcpClient::onIpcDisconnected, &app, [&] { app.exit(2); });
    client.connectToServer();
    return app.exec();
}
