// stored-login PORTAL LOGIN PASSWORD
//
// Writes the login Kestrane keeps after a technician signed in to the Morva
// portal PORTAL (company sub-domain and Morva domain, "acme.morva.test") with
// "Stay signed in": at its next start Kestrane signs in with it by itself. The
// settings are those of the user's settings folder (XDG_CONFIG_HOME), masked as
// Kestrane masks them. The login belongs to the environment named there
// (Environment/Name), which must be set. Exit code 0 on success, 2 on bad
// arguments or settings.

#include "common/settings/encryptedsettings.h"
#include "common/settings/envsettings.h"
#include "common/settings/settingsstore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Keeps a Morva portal login in Kestrane's settings, to be signed in at the next start."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("portal"), QStringLiteral("company portal, e.g. acme.morva.test"));
    parser.addPositionalArgument(QStringLiteral("login"), QStringLiteral("technician's login"));
    parser.addPositionalArgument(QStringLiteral("password"), QStringLiteral("technician's password"));
    parser.process(application);

    const QStringList arguments = parser.positionalArguments();
    const QString portal = arguments.value(0);
    const int dot = portal.indexOf(QLatin1Char('.'));
    if (arguments.size() != 3 || dot <= 0 || dot == portal.size() - 1 || arguments.at(1).isEmpty()) {
        std::fputs(qPrintable(parser.helpText()), stderr);
        return 2;
    }
    // Kestrane drops a kept login when its environment changed since the
    // last start: record the one the login was made in.
    common::settings::EnvSettings environment;
    environment.read(*common::settings::createUserSettings());
    if (environment.name.isEmpty()) {
        std::fputs("stored-login: no Environment/Name in the settings\n", stderr);
        return 2;
    }

    const QString company = portal.left(dot);
    const QString login = arguments.at(1);
    const QByteArray password = arguments.at(2).toUtf8();

    const QJsonObject stored{
        {"isLoggedIn", true},
        {"autoLoginEnabled", true},
        {"authMode", 2}, // Morva
        {"locationName", "ONPREMISE"},
        {"morvaDomain", portal.mid(dot + 1)},
        {"companySubDomain", company},
        {"mspSubDomain", company},
        {"accountName", login},
        {"displayName", login},
        {"lastLogged", QJsonObject{{"l", login}, {"p", QString::fromLatin1(password.toBase64())}, {"d", portal}}}};
    EncryptedSettings settings;
    settings.setValue(QStringLiteral("AuthData"), QJsonDocument(stored).toJson(QJsonDocument::Compact));
    settings.setValue(QStringLiteral("ENV"), QJsonDocument(QJsonObject{{"name", environment.name}}).toJson(
                                                 QJsonDocument::Compact));
    return 0;
}
