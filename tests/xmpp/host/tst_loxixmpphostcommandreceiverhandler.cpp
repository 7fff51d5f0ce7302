#include "common/settings/hostsettings.h"
#include "tests/support/devicepeer.h"
#include "tests/support/fakecollector.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "tests/support/turnserver.h"
#include "tests/support/xmppserver.h"
#include "tests/xmpp/client/controllerpoint.h"
#include "xmpp/host/loxixmpphostcommandreceiverhandler.h"
#include "xmpp/observer/loxixmppclientobserver.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <quazip/quazip.h>

#include <algorithm>
#include <memory>

using testsupport::DevicePeer;
using testsupport::FakeCollector;
using testsupport::TurnServer;
using testsupport::XmppServer;

namespace {

QJsonObject json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

// The controller's observer answering the commands a requester addresses to
// it, on a real XMPP server, with real STUN/TURN servers and collectors.
class TestHostCommandReceiver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void hostInfo_data();
    void hostInfo();
    void settingsReadAndWrite();
    void settingsWriteIsReadBackByAnotherProcess();
    void commandsLeftToTheClient_data();
    void commandsLeftToTheClient();
    void checkTurn_data();
    void checkTurn();
    void checkTurnBusyAnswersEachRequest();
    void logsArriveAsAFile();
    void logCollectionFailures_data();
    void logCollectionFailures();
    void withoutClientNothingIsSent();
    void collectedZipWithoutClientIsRemoved();
    void lateResultAfterClientIsGone();

private:
    // Sends a command and returns the answer's body, or a JSON object with
    // "no answer" when none came.
    QJsonObject ask(const QString& command, const QString& body, QXmppIq::Type type = QXmppIq::Get);
    QString controllerJid() const { return m_observer->ownBareJid() + QStringLiteral("/qel-test"); }

    std::unique_ptr<XmppServer> m_server;
    std::unique_ptr<TurnServer> m_turn;
    std::unique_ptr<LoxiXmppClientObserver> m_observer;
    std::unique_ptr<DevicePeer> m_requester;
    FakeCollector m_collector{QCoreApplication::applicationDirPath(), QStringLiteral("Quillet")};
    QTemporaryDir m_received;
};

void TestHostCommandReceiver::initTestCase()
{
    qRegisterMetaType<LoxiCommandIq>();
    qputenv("KESTRANE_STUN_TEST_LIMIT_MS", "2000");
    m_server = std::make_unique<XmppServer>();
    m_turn = std::make_unique<TurnServer>();
}

void TestHostCommandReceiver::cleanupTestCase()
{
    m_requester.reset();
    m_observer.reset();
    m_turn.reset();
    m_server.reset();
}

void TestHostCommandReceiver::init()
{
    m_observer = std::make_unique<LoxiXmppClientObserver>();
    m_observer->setMorvaUser(QStringLiteral("tech@acme.test"));
    QSignalSpy connected(m_observer.get(), &LoxiXmppClientBase::xmppConnected);
    QVERIFY(m_observer->connectToPoint(controllerPoint(*m_server)));
    QVERIFY(connected.wait(20000));
    m_requester = std::make_unique<DevicePeer>(*m_server, QStringLiteral("requester"), QStringLiteral("acme"),
                                               QStringLiteral("qel-peer"));
    QVERIFY(m_requester->connectAndWait());
    m_requester->acceptFiles(m_received.path());
    m_collector.install(QStringLiteral(KESTRANE_COLLECTOR));
}

void TestHostCommandReceiver::cleanup()
{
    m_requester.reset();
    m_observer.reset();
}

QJsonObject TestHostCommandReceiver::ask(const QString& command, const QString& body, QXmppIq::Type type)
{
    QSignalSpy answers(m_requester.get(), &DevicePeer::answerReceived);
    const QString id = m_requester->sendCommand(controllerJid(), command, body, type);
    if (!answers.wait(20000))
        return {{"no answer", true}};
    const auto answer = answers.first().first().value<LoxiCommandIq>();
    if (answer.id() != id || answer.type() != QXmppIq::Result || answer.command() != command)
        return {{"wrong answer", answer.id()}};
    return json(answer.body());
}

void TestHostCommandReceiver::hostInfo_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("body");
    QTest::newRow("get") << int(QXmppIq::Get) << "{}";
    QTest::newRow("set, body not JSON") << int(QXmppIq::Set) << "not json";
}

void TestHostCommandReceiver::hostInfo()
{
    QFETCH(int, type);
    QFETCH(QString, body);
    testsupport::LogCapture log;
    const QJsonObject info = ask(QStringLiteral("host_info"), body, QXmppIq::Type(type));
    QCOMPARE(info, m_observer->buildHostInfo());
    QCOMPARE(info.value("morva_user").toString(), QStringLiteral("tech@acme.test"));
    // The sender of every command is in the log.
    QCOMPARE(log.count(QtDebugMsg, "from: " + m_requester->fullJid()), 1);
}

void TestHostCommandReceiver::settingsReadAndWrite()
{
    const QJsonObject before = ask(QStringLiteral("settings_event"), QStringLiteral("{}"));
    QCOMPARE(before, QJsonObject::fromVariantMap(readHostSettings()));

    // An empty write changes nothing and answers everything.
    QCOMPARE(ask(QStringLiteral("settings_event"), QString(), QXmppIq::Set), before);

    const QJsonObject written =
        ask(QStringLiteral("settings_event"), QStringLiteral(R"({"Debug":{"Level":5}})"), QXmppIq::Set);
    QCOMPARE(written.value("Debug").toObject().value("Level"), QJsonValue(5));
    QCOMPARE(written, QJsonObject::fromVariantMap(readHostSettings()));
    QCOMPARE(ask(QStringLiteral("settings_event"), QStringLiteral("{}")), written);
}

// The written value is in the store, typed, for a process that starts afresh.
void TestHostCommandReceiver::settingsWriteIsReadBackByAnotherProcess()
{
    const QJsonObject written = ask(QStringLiteral("settings_event"),
                                    QStringLiteral(R"({"Debug":{"Level":2},"Environment":{"Name":"42"}})"),
                                    QXmppIq::Set);
    QCOMPARE(written.value("Debug").toObject().value("Level"), QJsonValue(2));

    QProcess reader;
    reader.start(QStringLiteral(KESTRANE_SETTINGS_READER), QStringList());
    QVERIFY(reader.waitForFinished(20000));
    QCOMPARE(reader.exitCode(), 0);
    const QJsonObject fresh = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    // A number stays a number, a text stays a text, even one that looks like a number.
    QCOMPARE(fresh.value("Debug").toObject().value("Level"), QJsonValue(2));
    QCOMPARE(fresh.value("Environment").toObject().value("Name"), QJsonValue(QStringLiteral("42")));
    QCOMPARE(fresh, written);
}

void TestHostCommandReceiver::commandsLeftToTheClient_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("letter case differs") << "Settings_Event";
    QTest::newRow("device command") << "start_loxi";
}

void TestHostCommandReceiver::commandsLeftToTheClient()
{
    QFETCH(QString, command);
    QSignalSpy unclaimed(m_observer.get(), &LoxiXmppClientBase::sigLoxiCommand);
    QSignalSpy answers(m_requester.get(), &DevicePeer::answerReceived);
    m_requester->sendCommand(controllerJid(), command, QStringLiteral("{}"));
    QVERIFY(unclaimed.wait(20000));
    QCOMPARE(unclaimed.first().first().value<LoxiCommandIq>().command(), command);
    // The host_info round trip after it shows that nothing came before it.
    QVERIFY(!ask(QStringLiteral("host_info"), QStringLiteral("{}")).contains("no answer"));
    QCOMPARE(answers.count(), 1);
}

void TestHostCommandReceiver::checkTurn_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("answerKey");

    const QString port = QString::number(0);
    QTest::newRow("stun") << R"({"type":"stun","ip":" 127.0.0.1 ","port":%1})" << "stun" << "" << "mappedHost";
    QTest::newRow("turn with credentials")
        << R"({"type":"turn","ip":"127.0.0.1","port":%1,"user":" tester ","password":"turn-secret"})" << "turn"
        << "" << "turnRelayedHost";
    QTest::newRow("STUN in capitals is a turn test")
        << R"({"type":"STUN","ip":"127.0.0.1","port":%1,"user":"tester","password":"turn-secret"})" << "turn"
        << "" << "turnRelayedHost";
    QTest::newRow("turn, bad password")
        << R"({"ip":"127.0.0.1","port":%1,"user":"tester","password":"nope"})" << "turn" << "connect fail"
        << "turnRelayedHost";
    QTest::newRow("body not an object") << "[1,2]" << "turn" << "bad ip: " << "";
    QTest::newRow("port as text means 3478")
        << R"({"type":"stun","ip":"stun.kestrane.test","port":"%1"})" << "stun" << "bad ip: stun.kestrane.test"
        << "";
}

void TestHostCommandReceiver::checkTurn()
{
    QFETCH(QString, body);
    QFETCH(QString, type);
    QFETCH(QString, error);
    QFETCH(QString, answerKey);

    const QJsonObject answer = ask(QStringLiteral("check_turn"), body.arg(m_turn->port()));
    QCOMPARE(answer.value("type").toString(), type);
    QCOMPARE(answer.value("error").toString(), error);
    if (!answerKey.isEmpty())
        QVERIFY2(answer.contains(answerKey), qPrintable(QJsonDocument(answer).toJson()));
    if (error.isEmpty())
        QCOMPARE(answer.value(answerKey).toString(), QStringLiteral("127.0.0.1"));
    if (body.contains("\"%1\""))
        QCOMPARE(answer.value("stunPort").toInt(), 3478);
}

void TestHostCommandReceiver::checkTurnBusyAnswersEachRequest()
{
    QSignalSpy answers(m_requester.get(), &DevicePeer::answerReceived);
    QUdpSocket silent;
    QVERIFY(silent.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const QString body = QStringLiteral(R"({"type":"stun","ip":"127.0.0.1","port":%1})").arg(silent.localPort());
    const QString first = m_requester->sendCommand(controllerJid(), QStringLiteral("check_turn"), body);
    const QString second = m_requester->sendCommand(controllerJid(), QStringLiteral("check_turn"), body);
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, 20000);
    QHash<QString, QJsonObject> byId;
    for (const QList<QVariant>& arguments : qAsConst(answers)) {
        const auto answer = arguments.first().value<LoxiCommandIq>();
        byId.insert(answer.id(), json(answer.body()));
    }
    QCOMPARE(byId.value(second), QJsonObject({{"error", "busy"}, {"type", "stun"}}));
    QCOMPARE(byId.value(first).value("error").toString(), QStringLiteral("connect timeout"));
}

void TestHostCommandReceiver::logsArriveAsAFile()
{
    const QString logs = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Kestrane";
    QVERIFY(QDir().mkpath(logs));
    const QStringList names = {"Kestrane-20261212T170000.log", "Ombrel-20261212T170001.log"};
    for (const QString& name : names) {
        QFile file(logs + '/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8() + " line\n");
    }

    QSignalSpy files(m_requester.get(), &DevicePeer::fileReceived);
    QSignalSpy commands(m_requester.get(), &DevicePeer::commandReceived);
    QSignalSpy answers(m_requester.get(), &DevicePeer::answerReceived);
    const QString id = m_requester->sendCommand(controllerJid(), QStringLiteral("log_event"), QStringLiteral("{}"));
    QVERIFY(answers.wait(20000));
    QCOMPARE(json(answers.first().first().value<LoxiCommandIq>().body()),
             QJsonObject({{"result", "ok"}, {"logEventId", id}}));

    QVERIFY(files.wait(30000));
    const QString path = files.first().at(0).toString();
    QCOMPARE(files.first().at(1).toString(), id);
    QVERIFY(files.first().at(2).toBool());
    QuaZip zip(path);
    QVERIFY2(zip.open(QuaZip::mdUnzip), qPrintable(path + " " + QString::number(QFileInfo(path).size())));
    QStringList entries = zip.getFileNameList();
    std::sort(entries.begin(), entries.end());
    QCOMPARE(entries, names);

    // The sender's zip is gone once the transfer has finished.
    const QString sent = QDir::tempPath() + '/' + QFileInfo(path).fileName();
    QTRY_VERIFY(!QFile::exists(sent));
    QVERIFY(commands.isEmpty());
}

void TestHostCommandReceiver::logCollectionFailures_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("zip");
    QTest::addColumn<bool>("crash");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<int>("retCode");

    QTest::newRow("exit 7 after a zip") << 7 << true << false << "fake" << 7;
    QTest::newRow("exit 0 without a zip") << 0 << false << false << "fake" << 4;
    QTest::newRow("crash") << 0 << true << true << "fake" << 2;
    QTest::newRow("not executable") << 0 << true << false << "not executable" << 2;
    QTest::newRow("missing") << 0 << true << false << "missing" << 3;
}

void TestHostCommandReceiver::logCollectionFailures()
{
    QFETCH(int, exitCode);
    QFETCH(bool, zip);
    QFETCH(bool, crash);
    QFETCH(QString, installed);
    QFETCH(int, retCode);

    m_collector.install(FakeCollector::Script{exitCode, zip, crash, 0});
    if (installed == QLatin1String("not executable"))
        m_collector.makeNotExecutable();
    if (installed == QLatin1String("missing"))
        m_collector.remove();

    QSignalSpy commands(m_requester.get(), &DevicePeer::commandReceived);
    QSignalSpy files(m_requester.get(), &DevicePeer::fileReceived);
    const QString id = m_requester->sendCommand(controllerJid(), QStringLiteral("log_event"),
                                                QStringLiteral(R"({"args":"-t kestrane"})"));
    QVERIFY(commands.wait(20000));
    const auto notice = commands.first().first().value<LoxiCommandIq>();
    QCOMPARE(notice.command(), QStringLiteral("log_event"));
    QCOMPARE(int(notice.type()), int(QXmppIq::Set));
    QCOMPARE(json(notice.body()),
             QJsonObject({{"type", "error"}, {"info", "file offfer"}, {"logEventId", id}, {"retCode", retCode}}));
    QVERIFY(files.isEmpty());
    if (installed == QLatin1String("fake")) {
        const QStringList arguments = m_collector.calls().value(0);
        QCOMPARE(arguments.mid(2), (QStringList{"-t", "kestrane"}));
        QVERIFY(!QFile::exists(arguments.value(1)));
    }
}

// A receiver on its own: the work is done, nothing is sent.
void TestHostCommandReceiver::withoutClientNothingIsSent()
{
    LoxiXmppHostCommandReceiverHandler receiver;
    LoxiCommandIq iq;
    iq.setType(QXmppIq::Set);
    iq.setCommand(QStringLiteral("settings_event"));
    iq.setBody(QStringLiteral(R"({"Debug":{"Level":4}})"));
    QVERIFY(receiver.handleCommand(iq));
    QCOMPARE(QJsonObject::fromVariantMap(readHostSettings()).value("Debug").toObject().value("Level"),
             QJsonValue(4));
    iq.setCommand(QStringLiteral("host_info"));
    QVERIFY(receiver.handleCommand(iq));
    QVERIFY(!receiver.handleCommandResponse(iq));
}

// Nobody can fetch the zip: it does not stay in the temporary folder.
void TestHostCommandReceiver::collectedZipWithoutClientIsRemoved()
{
    LoxiXmppHostCommandReceiverHandler receiver;
    LoxiCommandIq iq;
    iq.setFrom(QStringLiteral("tech@kestrane.test/qel-peer"));
    iq.setCommand(QStringLiteral("log_event"));
    iq.setBody(QStringLiteral("{}"));
    testsupport::LogCapture log;
    QVERIFY(receiver.handleCommand(iq));
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QtWarningMsg, "cannot be sent to tech@kestrane.test/qel-peer"), 1, 20000);
    QString zip;
    for (const testsupport::LogCapture::Line& line : log.lines()) {
        if (line.type == QtWarningMsg && line.text.contains("cannot be sent"))
            zip = line.text.section(' ', -1);
    }
    QVERIFY2(zip.startsWith(QDir::tempPath() + "/log_collector_task-"), qPrintable(zip));
    QVERIFY(!QFile::exists(zip));
}

// A check_turn whose client is destroyed before the test ends: the result
// finds no client and is dropped.
void TestHostCommandReceiver::lateResultAfterClientIsGone()
{
    auto receiver = QSharedPointer<LoxiXmppHostCommandReceiverHandler>::create();
    {
        LoxiXmppClientBase client;
        QVERIFY(client.registerCommandHandler(QStringLiteral("late"), receiver));
        QVERIFY(client.registerResponseHandler(QStringLiteral("late"), receiver));
        QCOMPARE(receiver->client(), &client);
        LoxiCommandIq iq;
        iq.setCommand(QStringLiteral("check_turn"));
        iq.setBody(QStringLiteral(R"({"type":"stun","ip":"127.0.0.1","port":9})"));
        QVERIFY(receiver->handleCommand(iq));
    }
    QCOMPARE(receiver->client(), nullptr);
    QSignalSpy results(receiver->stun(), &LoxiStun::sigStunResolveResult);
    QVERIFY(results.wait(10000));
    QCOMPARE(results.first().first().toJsonObject().value("error").toString(), QStringLiteral("connect timeout"));
}

KESTRANE_TEST_MAIN(TestHostCommandReceiver)
#include "tst_loxixmpphostcommandreceiverhandler.moc"
