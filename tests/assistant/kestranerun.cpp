#include "tests/assistant/kestranerun.h"

#include "common/settings/settingsstore.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

namespace testsupport {
namespace {

QString logFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Kestrane");
}

} // namespace

KestraneRun::KestraneRun(quint16 ipcPort)
    : m_ipcPort(ipcPort), m_environment(QProcessEnvironment::systemEnvironment())
{
    m_environment.insert(QStringLiteral("KESTRANE_IPC_PORT"), QString::number(ipcPort));
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

KestraneRun::~KestraneRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QString KestraneRun::program()
{
    return QStringLiteral(KESTRANE_PROGRAM);
}

void KestraneRun::enableLogging()
{
    const auto settings = common::settings::createUserSettings();
    settings->setValue(QStringLiteral("Debug/Enabled"), true);
    settings->setValue(QStringLiteral("Debug/Level"), 0);
}

QString KestraneRun::log()
{
    QString all;
    const QDir folder(logFolder());
    for (const QString& name : folder.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll());
    }
    return all;
}

void KestraneRun::clearLogs()
{
    QDir(logFolder()).removeRecursively();
}

std::unique_ptr<QSettings> KestraneRun::freshTestSettings()
{
    auto settings = common::settings::createUserSettings();
    settings->clear();
    settings->setValue(QStringLiteral("Environment/Name"), QStringLiteral("TEST"));
    settings->setValue(QStringLiteral("Environment/Location"), QStringLiteral("EUC1"));
    return settings;
}

QByteArray KestraneRun::keptMorvaLogin(const QString& company, const QString& morvaDomain)
{
    const QJsonObject login{{"isLoggedIn", true},
                            {"zeloDomain", ""},
                            {"morvaDomain", morvaDomain},
                            {"authMode", 2},
                            {"ssoToken", "expired-token"},
                            {"locationName", "ONPREMISE"},
                            {"mspSubDomain", company},
                            {"companySubDomain", company},
                            {"isEnterprise", false},
                            {"autoLoginEnabled", true},
                            {"userId", 7001},
                            {"morvaId", 7001},
                            {"accountName", "tech"},
                            {"displayName", "tech"},
                            {"lastLogged", QJsonObject{{"l", "tech"},
                                                       {"p", QString::fromLatin1(QByteArray("secret").toBase64())},
                                                       {"d", company + QLatin1Char('.') + morvaDomain}}}};
    return QJsonDocument(login).toJson(QJsonDocument::Compact);
}

void KestraneRun::showOn(const QProcessEnvironment& display)
{
    for (const QString& name : {QStringLiteral("DISPLAY"), QStringLiteral("QT_QPA_PLATFORM")})
        setEnvironment(name, display.value(name));
}

void KestraneRun::reachPortal(const QString& caFile, const QString& hostMap)
{
    setEnvironment(QStringLiteral("KESTRANE_EXTRA_CA_FILE"), caFile);
    setEnvironment(QStringLiteral("KESTRANE_HOST_MAP"), hostMap);
}

void KestraneRun::reachXmpp(const QString& host, quint16 port, const QString& caFile)
{
    setEnvironment(QStringLiteral("KESTRANE_XMPP_HOST"), host);
    setEnvironment(QStringLiteral("KESTRANE_XMPP_PORT"), QString::number(port));
    setEnvironment(QStringLiteral("KESTRANE_XMPP_CA_FILE"), caFile);
}

void KestraneRun::start(const QStringList& arguments)
{
    m_process.setProcessEnvironment(m_environment);
    m_process.start(program(), arguments);
}

bool KestraneRun::isListening() const
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_ipcPort);
    return socket.waitForConnected(1000);
}

bool KestraneRun::terminate(int timeoutMs)
{
    m_process.terminate();
    // The event loop keeps running meanwhile, so that peers of this process
    // (a telemetry collector) can answer the program's last requests.
    const bool finished =
        QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    return finished && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

} // namespace testsupport
