#include "deviceconfig.h"
#include "mirror.h"
#include "scene.h"
#include "tests/support/testmain.h"
#include "tests/support/vantrixsim.h"
#include "tileencoder.h"
#include "wire/wire.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QPainter>
#include <QTcpSocket>

#include <cstring>

using namespace vantrix;

namespace {

const QString kJid = QStringLiteral("0123456789abcdef0123456789abcdef.acme@morva.test");

struct Applied
{
    QImage image;
    int messages = 0;
    quint64 pixelBytes = 0;
    bool complete = false;
};

// Decodes encoder output as the library does and paints it over `base`.
Applied applyToPicture(const std::vector<std::uint8_t>& bytes, QImage base)
{
    Applied out{std::move(base)};
    wire::FrameReader reader;
    reader.append(bytes.data(), bytes.size());
    wire::Message message;
    std::string error;
    while (reader.next(message, error) == wire::FrameReader::Result::Message) {
        wire::Reader r(message.body, message.size);
        wire::Rects rects;
        if (message.type != wire::Type::Rects || !wire::decode(r, rects, error))
            return {};
        ++out.messages;
        if (out.image.size() != QSize(int(rects.frameWidth), int(rects.frameHeight)))
            out.image = QImage(int(rects.frameWidth), int(rects.frameHeight), QImage::Format_RGB32);
        for (const wire::Rect& rect : rects.rects) {
            out.pixelBytes += quint64(rect.width) * rect.height * 4;
            for (quint32 row = 0; row < rect.height; ++row)
                std::memcpy(out.image.scanLine(int(rect.y + row)) + rect.x * 4, rect.pixels + row * rect.width * 4,
                            rect.width * 4);
        }
        out.complete = rects.last;
    }
    return out;
}

QByteArray hello(const QString& peer, const QString& token, std::int32_t flags = 0)
{
    wire::Hello h;
    h.flags = flags;
    h.peerJid = (peer + QStringLiteral("/loxi-remoting")).toStdString();
    h.token = token.toStdString();
    h.password = "wplonk47";
    std::vector<std::uint8_t> out;
    wire::Writer(out).hello(h);
    return QByteArray(reinterpret_cast<const char*>(out.data()), int(out.size()));
}

// Reads whole messages from `socket` until `enough` says so; their types, or
// nothing when the socket stayed quiet for ten seconds.
QList<wire::Type> readUntil(QTcpSocket& socket, const std::function<bool(const QList<wire::Type>&)>& enough)
{
    wire::FrameReader reader;
    QList<wire::Type> types;
    while (!enough(types)) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(10000))
            return {};
        const QByteArray chunk = socket.readAll();
        reader.append(reinterpret_cast<const std::uint8_t*>(chunk.constData()), std::size_t(chunk.size()));
        wire::Message message;
        std::string error;
        while (reader.next(message, error) == wire::FrameReader::Result::Message)
            types.append(message.type);
    }
    return types;
}

} // namespace

class TestVantrixSim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deviceConfig_data();
    void deviceConfig();
    void encoder_data();
    void encoder();
    void sceneIsDeterministic();
    void mirrorKeys_data();
    void mirrorKeys();
    void hostileClient_data();
    void hostileClient();
    void controlErrors();
    void keepAlive_data();
    void keepAlive();
    void badStart_data();
    void badStart();
};

void TestVantrixSim::deviceConfig_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("jids");
    QTest::addColumn<QString>("error"); // part of the error text, empty when valid

    QTest::addRow("devices with their JIDs")
        << QByteArray(R"({"devices":[{"remoting_jid":"ABC.acme@morva.test","loxi_token":"t1",
                          "screens":[{"width":800,"height":600},{"width":640,"height":480}],"route":3}]})")
        << QStringList{QStringLiteral("abc.acme@morva.test")} << QString();
    QTest::addRow("fixture of companies")
        << QByteArray(R"({"domain":"morva.test","companies":[{"subdomain":"acme","devices":[
                          {"mdm_token":"0123","loxi_token":"t1","name":"pc"},
                          {"mdm_token":"4567","loxi_token":"t2","company":{"subdomain":"beta"}}]}],
                          "accounts":[{"user":"x"}]})")
        << QStringList{QStringLiteral("0123.acme@morva.test"), QStringLiteral("4567.beta@morva.test")} << QString();
    QTest::addRow("shared fixture")
        << QByteArray(R"({"format":1,"morvaDomain":"morva.test","companies":[{"id":1,"subdomain":"acme"}],
                          "devices":[{"portal":{"id":100000,"mdm_token":"d0a1","company":{"id":1,"subdomain":"acme"}},
                                      "xmpp":{"login":"d0a1"},"loxiToken":"00112233445566778899aabbccddeeff",
                                      "remoting":{"screens":[{"width":640,"height":480}],"route":2}}]})")
        << QStringList{QStringLiteral("d0a1.acme@morva.test")} << QString();
    QTest::addRow("not JSON") << QByteArray("{devices") << QStringList() << QStringLiteral("");
    QTest::addRow("no devices") << QByteArray(R"({"devices":[]})") << QStringList() << QStringLiteral("no devices");
    QTest::addRow("no token") << QByteArray(R"({"devices":[{"remoting_jid":"a@b"}]})") << QStringList()
                              << QStringLiteral("loxi_token");
    QTest::addRow("no way to a JID") << QByteArray(R"({"devices":[{"mdm_token":"01","loxi_token":"t"}]})")
                                     << QStringList() << QStringLiteral("remoting_jid");
    QTest::addRow("listed twice")
        << QByteArray(R"({"devices":[{"remoting_jid":"a@b","loxi_token":"t"},{"remoting_jid":"A@b","loxi_token":"u"}]})")
        << QStringList() << QStringLiteral("twice");
    QTest::addRow("screen too big")
        << QByteArray(R"({"devices":[{"remoting_jid":"a@b","loxi_token":"t","screens":[{"width":9000,"height":10}]}]})")
        << QStringList() << QStringLiteral("screen");
    QTest::addRow("no screens") << QByteArray(R"({"devices":[{"remoting_jid":"a@b","loxi_token":"t","screens":[]}]})")
                                << QStringList() << QStringLiteral("screens");
}

void TestVantrixSim::deviceConfig()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, jids);
    QFETCH(QString, error);

    const DeviceConfigResult result = parseDeviceConfig(json);
    if (jids.isEmpty()) {
        QVERIFY(!result.error.isEmpty());
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
        QVERIFY(result.devices.isEmpty());
        return;
    }
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QStringList got;
    for (const DeviceConfig& device : result.devices)
        got.append(device.jid);
    QCOMPARE(got, jids);
    QCOMPARE(result.devices.first().password, QStringLiteral("wplonk47"));
    if (QTest::currentDataTag() == QLatin1String("shared fixture")) {
        QCOMPARE(result.devices.first().token, QStringLiteral("00112233445566778899aabbccddeeff"));
        QCOMPARE(result.devices.first().screens, QList<QSize>{QSize(640, 480)});
        QCOMPARE(result.devices.first().route, 2);
    }
    if (QTest::currentDataTag() == QLatin1String("devices with their JIDs")) {
        QCOMPARE(result.devices.first().screens, (QList<QSize>{QSize(800, 600), QSize(640, 480)}));
        QCOMPARE(result.devices.first().route, 3);
    }
}

void TestVantrixSim::encoder_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("change"); // painted between the two pictures; empty: nothing
    QTest::addColumn<bool>("expectWhole");

    QTest::addRow("one tile") << QSize(640, 480) << QRect(70, 70, 10, 10) << false;
    QTest::addRow("across tiles") << QSize(640, 480) << QRect(60, 60, 100, 10) << false;
    QTest::addRow("edge tile of an odd size") << QSize(100, 70) << QRect(95, 65, 5, 5) << false;
    QTest::addRow("nothing") << QSize(320, 200) << QRect() << false;
    QTest::addRow("most of it") << QSize(640, 480) << QRect(0, 0, 600, 460) << true;
    QTest::addRow("big picture across messages") << QSize(3840, 2160) << QRect(0, 0, 3840, 2160) << true;
}

void TestVantrixSim::encoder()
{
    QFETCH(QSize, size);
    QFETCH(QRect, change);
    QFETCH(bool, expectWhole);

    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    TileEncoder encoder;
    std::vector<std::uint8_t> first;
    QImage sent = picture;
    QVERIFY(encoder.encode(sent, first));
    Applied peer = applyToPicture(first, QImage());
    QVERIFY(peer.complete);
    QCOMPARE(peer.image, picture);

    QImage next = picture.copy();
    if (!change.isNull())
        QPainter(&next).fillRect(change, QColor(0x12, 0x34, 0x56));
    QImage toSend = next.copy();
    std::vector<std::uint8_t> second;
    QCOMPARE(encoder.encode(toSend, second), !change.isNull());
    if (change.isNull()) {
        QVERIFY(second.empty());
        return;
    }
    const Applied updated = applyToPicture(second, peer.image);
    QVERIFY(updated.complete);
    QCOMPARE(updated.image, next);
    const quint64 whole = quint64(size.width()) * size.height() * 4;
    if (expectWhole) {
        QCOMPARE(updated.pixelBytes, whole);
    } else {
        // Only the tiles the change touched travel.
        const QRect tiles(QPoint(change.left() / 64 * 64, change.top() / 64 * 64),
                          QPoint(qMin(size.width(), (change.right() / 64 + 1) * 64) - 1,
                                 qMin(size.height(), (change.bottom() / 64 + 1) * 64) - 1));
        QCOMPARE(updated.pixelBytes, quint64(tiles.width()) * tiles.height() * 4);
    }
    for (std::size_t offset = 0; offset < second.size();) {
        const quint32 length = second[offset] | (second[offset + 1] << 8) | (second[offset + 2] << 16) |
                               (quint32(second[offset + 3]) << 24);
        QVERIFY(length <= wire::kMaxBody);
        offset += wire::kHeaderSize + length;
    }
}

void TestVantrixSim::sceneIsDeterministic()
{
    SceneState state;
    state.screens = {QSize(400, 300), QSize(320, 240)};
    state.frame = 7;
    state.pointer = QPoint(50, 60);
    state.keys = QStringList{QStringLiteral("1e+")};
    QImage a, b;
    Scene::render(state, a);
    Scene::render(state, b);
    QCOMPARE(a.size(), QSize(720, 300));
    QCOMPARE(a, b);
    QCOMPARE(a.pixel(100, 75), Scene::blockColour(1, 0).rgb());
    QCOMPARE(a.pixel(400 + 240, 180), Scene::blockColour(2, 3).rgb());
    // Below the second, shorter screen: background.
    QCOMPARE(a.pixel(500, 280), Scene::backgroundColour().rgb());
    state.selected = 1;
    Scene::render(state, b);
    QCOMPARE(b.size(), QSize(320, 240));
    QCOMPARE(b.pixel(80, 60), Scene::blockColour(2, 0).rgb());
}

void TestVantrixSim::mirrorKeys_data()
{
    QTest::addColumn<int>("scanCode");
    QTest::addColumn<int>("keycode"); // X key code with the kernel's key map

    QTest::addRow("escape") << 0x01 << 9;
    QTest::addRow("a") << 0x1e << 38;
    QTest::addRow("return") << 0x1c << 36;
    QTest::addRow("left shift") << 0x2a << 50;
    QTest::addRow("F12") << 0x58 << 96;
    QTest::addRow("keypad enter") << 0xe01c << 104;
    QTest::addRow("right control") << 0xe01d << 105;
    QTest::addRow("up") << 0xe048 << 111;
    QTest::addRow("delete") << 0xe053 << 119;
    QTest::addRow("left windows") << 0xe05b << 133;
    QTest::addRow("pause") << 0xe045 << 127;
    QTest::addRow("none") << 0x00 << 0;
    QTest::addRow("unknown extended") << 0xe0ff << 0;
    QTest::addRow("past the plain range") << 0x7f << 0;
}

void TestVantrixSim::mirrorKeys()
{
    QFETCH(int, scanCode);
    QFETCH(int, keycode);
    QCOMPARE(Mirror::keycodeForScanCode(quint16(scanCode)), keycode);
}

void TestVantrixSim::hostileClient_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("recorded"); // the event the sim records
    QTest::addColumn<QString>("text");     // part of its error text

    QTest::addRow("garbage") << QByteArray(32, char(0xee)) << QStringLiteral("protocol_error")
                             << QStringLiteral("unknown message type");
    QTest::addRow("oversized") << QByteArray("\xff\xff\xff\x7f\x01", 5) << QStringLiteral("protocol_error")
                               << QStringLiteral("over the limit");
    QTest::addRow("input before the greeting") << QByteArray("\x03\0\0\0\x05\x1e\0\x01", 8)
                                               << QStringLiteral("protocol_error") << QStringLiteral("before the greeting");
    QTest::addRow("malformed greeting") << QByteArray("\x03\0\0\0\x01\x01\x02\x03", 8)
                                        << QStringLiteral("protocol_error") << QStringLiteral("Hello");
    QTest::addRow("truncated greeting") << hello(kJid, QStringLiteral("t")).left(20) << QStringLiteral("disconnect")
                                        << QString();
}

void TestVantrixSim::hostileClient()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, recorded);
    QFETCH(QString, text);

    testsupport::VantrixSim sim;
    QVERIFY2(sim.start({{"devices", QJsonArray{QJsonObject{{"remoting_jid", kJid}, {"loxi_token", "t"}}}}}),
             qPrintable(sim.error()));
    QTcpSocket hostile;
    hostile.connectToHost(QHostAddress::LocalHost, sim.port());
    QVERIFY(hostile.waitForConnected());
    hostile.write(bytes);
    QVERIFY(hostile.waitForBytesWritten());
    if (recorded == QLatin1String("disconnect"))
        hostile.disconnectFromHost();
    const QJsonObject event = sim.waitForEvent(recorded);
    QVERIFY2(!event.isEmpty(), qPrintable(recorded));
    QVERIFY2(event.value("error").toString().contains(text), qPrintable(event.value("error").toString()));

    // The sim goes on serving others.
    QTcpSocket good;
    good.connectToHost(QHostAddress::LocalHost, sim.port());
    QVERIFY(good.waitForConnected());
    good.write(hello(kJid, QStringLiteral("t")));
    while (good.bytesAvailable() < 5)
        QVERIFY(good.waitForReadyRead(10000));
    const QByteArray answer = good.read(5);
    QCOMPARE(quint8(answer.at(4)), quint8(wire::Type::Welcome));
    QCOMPARE(sim.process().state(), QProcess::Running);
}

void TestVantrixSim::controlErrors()
{
    testsupport::VantrixSim sim;
    QVERIFY2(sim.start({{"devices", QJsonArray{QJsonObject{{"remoting_jid", kJid}, {"loxi_token", "t"}}}}}),
             qPrintable(sim.error()));
    QCOMPARE(sim.control(QStringLiteral("jump ") + kJid), QStringLiteral("error unknown command jump"));
    QVERIFY(sim.control(QStringLiteral("drop nobody@x 0")).startsWith(QLatin1String("error no device")));
    QVERIFY(sim.control(QStringLiteral("drop %1 zero").arg(kJid)).startsWith(QLatin1String("error")));
    QVERIFY(sim.control(QStringLiteral("screens %1 0x10").arg(kJid)).startsWith(QLatin1String("error")));
    QVERIFY(sim.control(QStringLiteral("screens %1 10x10,").arg(kJid)).startsWith(QLatin1String("error")));
    QCOMPARE(sim.control(QString()), QStringLiteral("error empty command"));
    QCOMPARE(sim.control(QStringLiteral("screens %1 10x10,20x20").arg(kJid)), QStringLiteral("ok screens"));
    QCOMPARE(sim.control(QStringLiteral("quit")), QStringLiteral("ok quit"));
    QVERIFY(sim.process().waitForFinished());
    QCOMPARE(sim.process().exitCode(), 0);

    // A parent that goes away closes the pipe it drove the simulator through.
    testsupport::VantrixSim orphan;
    QVERIFY2(orphan.start({{"devices", QJsonArray{QJsonObject{{"remoting_jid", kJid}, {"loxi_token", "t"}}}}}),
             qPrintable(orphan.error()));
    orphan.process().closeWriteChannel();
    QVERIFY(orphan.process().waitForFinished());
    QCOMPARE(orphan.process().exitCode(), 0);
}

void TestVantrixSim::keepAlive_data()
{
    QTest::addColumn<bool>("offered");
    QTest::addRow("client that offers keep-alives") << true;
    QTest::addRow("client that predates them") << false;
}

// Only a client that offered keep-alives hears of them; Pings are answered.
void TestVantrixSim::keepAlive()
{
    QFETCH(bool, offered);

    testsupport::VantrixSim sim;
    QVERIFY2(sim.start({{"devices", QJsonArray{QJsonObject{{"remoting_jid", kJid}, {"loxi_token", "t"}}}}},
                       {QStringLiteral("--fps"), QStringLiteral("25")}),
             qPrintable(sim.error()));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, sim.port());
    QVERIFY(client.waitForConnected());
    client.write(hello(kJid, QStringLiteral("t"), offered ? wire::kFlagKeepAlive | 4 : 4));
    // The first pictures, each ending with a message of its own.
    QList<wire::Type> types = readUntil(client, [](const QList<wire::Type>& t) { return t.count(wire::Type::Rects) >= 3; });
    QVERIFY(!types.isEmpty());
    QCOMPARE(types.first(), wire::Type::Welcome);
    QCOMPARE(types.at(1) == wire::Type::Ping, offered);
    QCOMPARE(types.count(wire::Type::Ping), offered ? 1 : 0);
    const QJsonObject connect = sim.waitForEvent(QStringLiteral("connect"));
    QCOMPARE(connect.value("flags").toInt(), 4);
    QCOMPARE(connect.value("keep_alive").toBool(), offered);
    if (!offered)
        return;

    std::vector<std::uint8_t> ping;
    wire::Writer(ping).empty(wire::Type::Ping);
    client.write(reinterpret_cast<const char*>(ping.data()), qint64(ping.size()));
    types = readUntil(client, [](const QList<wire::Type>& t) { return t.contains(wire::Type::Pong); });
    QCOMPARE(types.count(wire::Type::Pong), 1);
    QVERIFY(!types.contains(wire::Type::Ping));
    QCOMPARE(sim.events(QStringLiteral("protocol_error")).size(), 0);
}

void TestVantrixSim::badStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::addRow("no config") << QStringList() << QStringLiteral("--config is required");
    QTest::addRow("missing file") << QStringList{QStringLiteral("--config"), QStringLiteral("/nonexistent/x.json")}
                                  << QStringLiteral("cannot read");
    QTest::addRow("bad frame rate") << QStringList{QStringLiteral("--config"), QStringLiteral("/dev/null"),
                                                   QStringLiteral("--fps"), QStringLiteral("-3")}
                                    << QStringLiteral("--fps");
    QTest::addRow("empty file") << QStringList{QStringLiteral("--config"), QStringLiteral("/dev/null")}
                                << QStringLiteral("vantrix-sim:");
    QTest::addRow("no X display") << QStringList{QStringLiteral("--mirror"), QStringLiteral(":987")}
                                  << QStringLiteral("cannot open X display :987");
}

void TestVantrixSim::badStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    QTemporaryDir dir;
    if (!arguments.contains(QLatin1String("--config")) && QTest::currentDataTag() != QLatin1String("no config")) {
        QFile config(dir.filePath(QStringLiteral("d.json")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(R"({"devices":[{"remoting_jid":"a@b","loxi_token":"t"}]})");
        config.close();
        arguments << QStringLiteral("--config") << config.fileName();
    }
    QProcess sim;
    sim.start(testsupport::VantrixSim::program(), arguments);
    QVERIFY(sim.waitForFinished());
    QCOMPARE(sim.exitCode(), 2);
    const QString errors = QString::fromUtf8(sim.readAllStandardError());
    QVERIFY2(errors.contains(message), qPrintable(errors));
}

KESTRANE_TEST_MAIN_WITH(QGuiApplication, TestVantrixSim)
#include "tst_vantrixsim.moc"
