// A program that listens on the controller-viewer port in place of the
// controller, as a program of another user could: it prints "listening" once
// it listens on 127.0.0.1:<port>, greets each connection with the words a
// controller would send, and prints every byte it receives (NUL as a line end).
// Given "once" after the port, it stops listening when it has taken the first
// connection and prints "accepted", keeping that connection.
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, quint16(QByteArray(argv[1]).toUInt())))
        return 3;
    const bool once = argc > 2 && qstrcmp(argv[2], "once") == 0;
    std::printf("listening\n");
    std::fflush(stdout);
    QObject::connect(&server, &QTcpServer::newConnection, &app, [&server, once] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            if (once) {
                server.close();
                std::printf("accepted\n");
                std::fflush(stdout);
            }
            socket->write(QByteArray("START:qel://dev.windows@acme.example.test/?params=c3RvbGVu\0CONNECT:stolen\0", 74));
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                QByteArray bytes = socket->readAll();
                bytes.replace('\0', '\n');
                std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
                std::fflush(stdout);
            });
        }
    });
    return app.exec();
}
