// A log collector for tests, run under the collector's name. It appends its
// arguments as one JSON array line to <own path>.calls and then does what
// <own path>.script (JSON) says: "sleepMs" before anything else, "zip" (write
// a small file at the path after -p), "crash" (abort), "exitCode".
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cstdlib>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    QStringList arguments = app.arguments();
    arguments.removeFirst();

    QFile calls(self + QStringLiteral(".calls"));
    if (calls.open(QIODevice::Append)) {
        calls.write(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n');
        calls.close();
    }

    QFile scriptFile(self + QStringLiteral(".script"));
    QJsonObject script;
    if (scriptFile.open(QIODevice::ReadOnly))
        script = QJsonDocument::fromJson(scriptFile.readAll()).object();

    QThread::msleep(ulong(script.value(QStringLiteral("sleepMs")).toInt()));
    const int archive = arguments.indexOf(QStringLiteral("-p"));
    if (script.value(QStringLiteral("zip")).toBool() && archive >= 0 && archive + 1 < arguments.size()) {
        QFile zip(arguments.at(archive + 1));
        if (zip.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            zip.write("PK\x05\x06" + QByteArray(18, '\0'));
    }
    if (script.value(QStringLiteral("crash")).toBool())
        std::abort();
    return script.value(QStringLiteral("exitCode")).toInt();
}
