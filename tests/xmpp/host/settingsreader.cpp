// Prints the host settings as the controller reads them, as JSON: a process of
// its own, so nothing is read from a cache of the writer.
#include "common/settings/hostsettings.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << QJsonDocument(QJsonObject::fromVariantMap(readHostSettings())).toJson();
    return 0;
}
