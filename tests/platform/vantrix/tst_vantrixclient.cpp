#include "recordingview.h"
#include "remoting/embeddedclient.h"
#include "remoting/limits.h"
#include "remoting/logging.h"
#include "tests/support/freeport.h"
#include "tests/support/hostilepeer.h"
#include "tests/support/testmain.h"
#include "tests/support/vantrixsim.h"
#include "wire/wire.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QJsonArray>
#include <QTemporaryDir>

#include <QElapsedTimer>

#include <cstring>
#include <limits>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <set>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

using namespace remoting::embedded;
using namespace std::chrono_literals;
using testsupport::HostilePeer;
using testsupport::PeerReading;

namespace {

const QString kJidA = QStringLiteral("0123456789abcdef0123456789abcdef.acme@morva.test");
const QString kJidB = QStringLiteral("fedcba9876543210fedcba9876543210.acme@morva.test");
const QString kJidC = QStringLiteral("aaaabbbbccccddddeeeeffff00001111.beta@morva.test");
const QString kUnknownJid = QStringLiteral("99999999999999999999999999999999.acme@morva.test");
constexpr quint32 kRgbMask = 0x00ffffff;
// The client's keep-alive interval in these tests, and the silence after which
// it gives a device up (four intervals).
constexpr int kKeepAliveMs = 500;
constexpr int kSilenceMs = 4 * kKeepAliveMs;

ConnectionParams paramsFor(const QString& jid, const QString& token)
{
    ConnectionParams params;
    params.server_host = "xmpp.morva.test";
    params.port = 443;
    params.password = "wplonk47";
    params.mode = 2;
    params.own_jid = "fennviewer-abc.acme@morva.test";
    params.peer_jid = (jid + QStringLiteral("/loxi-remoting")).toStdString();
    params.ice_servers = {"stun://stun.morva.test:3478", "turn://user:secret@turn.morva.test:3478"};
    params.network_flags = 7;
    params.token = token.toStdString();
    return params;
}

quint32 pixel(const DesktopFrame& frame, int x, int y)
{
    const auto* row = reinterpret_cast<const quint32*>(frame.data() + std::ptrdiff_t(y) * frame.stride());
    return row[x] & kRgbMask;
}

QByteArray bytes(const std::vector<std::uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

QByteArray welcome(std::uint16_t version = vantrix::wire::kVersion)
{
    std::vector<std::uint8_t> out;
    vantrix::wire::Welcome w;
    w.version = version;
    vantrix::wire::Writer(out).welcome(w);
    return bytes(out);
}

QByteArray message(vantrix::wire::Type type)
{
    std::vector<std::uint8_t> out;
    vantrix::wire::Writer(out).empty(type);
    return bytes(out);
}

// The types of the whole messages in `stream`.
QList<vantrix::wire::Type> messageTypes(const QByteArray& stream)
{
    vantrix::wire::FrameReader reader;
    reader.append(reinterpret_cast<const std::uint8_t*>(stream.constData()), std::size_t(stream.size()));
    QList<vantrix::wire::Type> types;
    vantrix::wire::Message message;
    std::string error;
    while (reader.next(message, error) == vantrix::wire::FrameReader::Result::Message)
        types.append(message.type);
    return types;
}

// The descriptor of this process's TCP connection from `localPort` to
// `peerPort`, or -1.
int socketOnPorts(quint16 localPort, quint16 peerPort)
{
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
            local.sin_family == AF_INET && ntohs(local.sin_port) == localPort &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == peerPort)
            return fd;
    }
    return -1;
}

QByteArray header(std::uint32_t size, std::uint8_t type)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char(size >> (8 * i)));
    out.append(char(type));
    return out;
}

// 32-bit numbers as the protocol writes them.
QByteArray numbers(std::initializer_list<std::uint32_t> values)
{
    QByteArray out;
    for (const std::uint32_t value : values) {
        for (int i = 0; i < 4; ++i)
            out.append(char(value >> (8 * i)));
    }
    return out;
}

QByteArray screenSelected(std::int32_t total)
{
    std::vector<std::uint8_t> out;
    vantrix::wire::Writer(out).screenSelected({true, total});
    return bytes(out);
}

// Ends the session of the process-wide client when the test function leaves,
// before the views declared ahead of it go: a view must outlive its session.
struct EndSession
{
    EndSession() = default;
    ~EndSession() { delete EmbeddedClient::GetInstance(); }
    Q_DISABLE_COPY_MOVE(EndSession)
};

// Connects `view` to `peer` as device A: the descriptor of the library's
// connection once the session is up, or -1.
int connectToPeer(const HostilePeer& peer, RecordingView& view)
{
    qputenv("VANTRIX_ENDPOINT", QStringLiteral("127.0.0.1:%1").arg(peer.port()).toUtf8());
    if (!EmbeddedClient::GetInstance()->Connect(paramsFor(kJidA, QStringLiteral("token-a")), {}, &view) ||
        view.waitFor("connected").name.empty())
        return -1;
    return socketOnPorts(peer.clientPort(), peer.port());
}

// Pictures at the biggest size the protocol allows, alternating between its
// two orientations, sent without end.
QByteArray alternatingPictures(bool onePixel)
{
    std::vector<std::uint8_t> out;
    vantrix::wire::Writer w(out);
    const std::uint8_t pixel[4] = {0x10, 0x20, 0x30, 0xff};
    std::vector<vantrix::wire::Rect> rects;
    if (onePixel)
        rects.push_back({0, 0, 1, 1, nullptr});
    w.rects(7680, 4320, true, false, rects, pixel, 4);
    w.rects(4320, 7680, true, false, rects, pixel, 4);
    return bytes(out);
}

} // namespace

using SendInput = std::function<void(EmbeddedClient*)>;
Q_DECLARE_METATYPE(SendInput)

class TestVantrixClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void sessionDeliversDesktop();
    void reasons_data();
    void reasons();
    void disconnectBeforeConnected_data();
    void disconnectBeforeConnected();
    void refusedConnects();
    void deleteJoinsThreads_data();
    void deleteJoinsThreads();
    void instanceLifetime();
    void framesStayValid();
    void input_data();
    void input();
    void inputWhileTheViewLags();
    void clipboardBothWays();
    void screens();
    void deviceChanges();
    void hostilePeer_data();
    void hostilePeer();
    void deviceCountsAndSizes_data();
    void deviceCountsAndSizes();
    void flood_data();
    void flood();
    void logging();
    void loggingIsPrivate();
    void silentDevice_data();
    void silentDevice();
    void stoppedDevice();
    void busyDevice_data();
    void busyDevice();
    void goodbyeBehindUnsent();
    void olderDevice();

private:
    // Connects `view` to device A and waits for the first frame.
    bool connectA(RecordingView& view);
    testsupport::VantrixSim m_sim;
};

void TestVantrixClient::initTestCase()
{
    const QJsonArray twoScreens{QJsonObject{{"width", 800}, {"height", 600}},
                                QJsonObject{{"width", 640}, {"height", 480}}};
    const QJsonObject config{
        {"devices",
         QJsonArray{QJsonObject{{"remoting_jid", kJidA}, {"loxi_token", "token-a"}, {"screens", twoScreens}},
                    QJsonObject{{"remoting_jid", kJidB}, {"loxi_token", "token-b"}},
                    QJsonObject{{"remoting_jid", kJidC}, {"loxi_token", "token-c"}}}}};
    // Read once by the library, at its first session.
    qputenv("VANTRIX_KEEPALIVE_MS", QByteArray::number(kKeepAliveMs));
    QVERIFY2(m_sim.start(config, {QStringLiteral("--fps"), QStringLiteral("25")}), qPrintable(m_sim.error()));
    qputenv("VANTRIX_ENDPOINT", m_sim.endpoint().toUtf8());
}

void TestVantrixClient::cleanup()
{
    delete EmbeddedClient::GetInstance();
    qputenv("VANTRIX_ENDPOINT", m_sim.endpoint().toUtf8());
    qunsetenv("VANTRIX_HANDSHAKE_TIMEOUT_MS");
    for (const QString& jid : {kJidA, kJidB, kJidC}) {
        m_sim.control(QStringLiteral("thaw ") + jid);
        m_sim.control(QStringLiteral("online ") + jid);
    }
    m_sim.control(QStringLiteral("screens %1 800x600,640x480").arg(kJidA));
}

bool TestVantrixClient::connectA(RecordingView& view)
{
    if (!EmbeddedClient::GetInstance()->Connect(paramsFor(kJidA, QStringLiteral("token-a")), {}, &view))
        return false;
    return !view.waitFor("frame").name.empty();
}

void TestVantrixClient::sessionDeliversDesktop()
{
    RecordingView view;
    const EndSession endSession;
    InitialVideoParams video;
    video.apply = true;
    video.params.video_enabled = std::make_shared<bool>(true);
    QVERIFY(EmbeddedClient::GetInstance()->Connect(paramsFor(kJidA, QStringLiteral("token-a")), video, &view));

    QVERIFY(!view.waitFor("connected").name.empty());
    QCOMPARE(view.waitFor("route").numbers, std::vector<long long>{ROUTE_DIRECT});
    QCOMPARE(view.waitFor("desktop_size").numbers, (std::vector<long long>{1440, 600, 96, 96}));
    const RecordingView::Call cursor = view.waitFor("cursor");
    QCOMPARE(cursor.numbers, (std::vector<long long>{32, 32, 1, 1}));
    QCOMPARE(cursor.text.size(), std::size_t(32 * 32 * 4));
    QVERIFY(!view.waitFor("frame").name.empty());

    const auto frame = view.lastFrame();
    QCOMPARE(frame->width(), 1440);
    QCOMPARE(frame->height(), 600);
    QCOMPARE(frame->stride(), 1440 * 4);
    // The centres of colour blocks: monitor 1 top left, monitor 2 top right and bottom left.
    QCOMPARE(pixel(*frame, 200, 150), quint32(0xc0392b));
    QCOMPARE(pixel(*frame, 800 + 480, 120), quint32(0xe67e22));
    QCOMPARE(pixel(*frame, 800 + 160, 360), quint32(0x16a085));
    QVERIFY2(!view.calledOnCaller(), "a callback ran on the thread that called Connect");

    const QJsonObject connect = m_sim.waitForEvent(QStringLiteral("connect"), [](const QJsonObject& e) {
        return e.value("device").toString() == kJidA;
    });
    QCOMPARE(connect.value("server_host").toString(), QStringLiteral("xmpp.morva.test"));
    QCOMPARE(connect.value("port").toInt(), 443);
    QCOMPARE(connect.value("mode").toInt(), 2);
    QCOMPARE(connect.value("own_jid").toString(), QStringLiteral("fennviewer-abc.acme@morva.test"));
    QCOMPARE(connect.value("peer_jid").toString(), kJidA + QStringLiteral("/loxi-remoting"));
    QCOMPARE(connect.value("token").toString(), QStringLiteral("token-a"));
    QCOMPARE(connect.value("network_flags").toInt(), 7);
    // The caller's flag word unchanged; keep-alives offered beside it.
    QCOMPARE(connect.value("flags").toInt(), 0);
    QCOMPARE(connect.value("keep_alive").toBool(), true);
    QCOMPARE(connect.value("ice_servers").toArray(),
             (QJsonArray{"stun://stun.morva.test:3478", "turn://user:secret@turn.morva.test:3478"}));
    QCOMPARE(connect.value("apply_video").toBool(), true);
    QCOMPARE(connect.value("video").toArray(), (QJsonArray{true, QJsonValue::Null, QJsonValue::Null}));

    EmbeddedClient::GetInstance()->Disconnect();
    QCOMPARE(view.waitFor("disconnected").numbers, std::vector<long long>{END_SESSION});
    QVERIFY(!m_sim.waitForEvent(QStringLiteral("disconnect"), [](const QJsonObject& e) {
                      return e.value("by").toString() == QLatin1String("client") &&
                             e.value("reason").toInt() == END_SESSION;
                  }).isEmpty());
}

void TestVantrixClient::reasons_data()
{
    QTest::addColumn<QString>("jid");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("before"); // control line before Connect ("%1" is the JID)
    QTest::addColumn<QString>("after");  // control line once connected
    QTest::addColumn<bool>("disconnect");
    QTest::addColumn<bool>("nothingListening");
    QTest::addColumn<int>("reason");

    const QString token = QStringLiteral("token-c");
    const QString password = QStringLiteral("wplonk47");
    QTest::addRow("nothing listening") << kJidC << token << password << "" << "" << false << true
                                       << int(PEER_IS_OFFLINE);
    QTest::addRow("device never answers") << kJidC << token << password << "freeze %1" << "" << false << false
                                          << int(SIGNALING_TIMEOUT);
    QTest::addRow("wrong token") << kJidC << "token-a" << password << "" << "" << false << false
                                 << int(AUTHENTICATION_FAILED);
    QTest::addRow("wrong password") << kJidC << token << "wplonk48" << "" << "" << false << false
                                    << int(INVALID_ACCOUNT);
    QTest::addRow("unknown peer") << kUnknownJid << token << password << "" << "" << false << false
                                  << int(SESSION_REJECTED);
    QTest::addRow("device offline") << kJidC << token << password << "offline %1" << "" << false << false
                                    << int(PEER_IS_OFFLINE);
    QTest::addRow("device refuses with its reason") << kJidC << token << password << "reject-next %1 9" << ""
                                                    << false << false << int(HOST_OVERLOAD);
    QTest::addRow("orderly end") << kJidC << token << password << "" << "drop %1 0" << false << false << int(OK);
    QTest::addRow("device ends with a reason") << kJidC << token << password << "" << "drop %1 10" << false
                                               << false << int(MAX_SESSION_LENGTH);
    QTest::addRow("device hangs") << kJidC << token << password << "" << "freeze %1" << false << false
                                  << int(CHANNEL_CONNECTION_ERROR);
    QTest::addRow("device goes offline") << kJidC << token << password << "" << "offline %1" << false << false
                                         << int(PEER_IS_OFFLINE);
    QTest::addRow("local disconnect") << kJidC << token << password << "" << "" << true << false
                                      << int(END_SESSION);
}

void TestVantrixClient::reasons()
{
    QFETCH(QString, jid);
    QFETCH(QString, token);
    QFETCH(QString, password);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, disconnect);
    QFETCH(bool, nothingListening);
    QFETCH(int, reason);

    if (nothingListening)
        qputenv("VANTRIX_ENDPOINT", QStringLiteral("127.0.0.1:%1").arg(testsupport::freeTcpPort()).toUtf8());
    if (!before.isEmpty())
        QVERIFY(m_sim.control(before.arg(jid)).startsWith(QLatin1String("ok")));
    // Only the device that never answers waits out the handshake: a short wait
    // there, the client's own everywhere else (a loaded machine can be slow).
    if (reason == SIGNALING_TIMEOUT)
        qputenv("VANTRIX_HANDSHAKE_TIMEOUT_MS", "400");
    RecordingView view;
    const EndSession endSession;
    ConnectionParams params = paramsFor(jid, token);
    params.password = password.toStdString();
    QVERIFY(EmbeddedClient::GetInstance()->Connect(params, {}, &view));
    if (!after.isEmpty() || disconnect) {
        QVERIFY(!view.waitFor("frame").name.empty());
        if (disconnect)
            EmbeddedClient::GetInstance()->Disconnect();
        else
            QVERIFY(m_sim.control(after.arg(jid)).startsWith(QLatin1String("ok")));
    }
    QCOMPARE(view.waitFor("disconnected").numbers, std::vector<long long>{reason});
    // Joins the session's thread: whatever it would still call has been called.
    delete EmbeddedClient::GetInstance();
    QCOMPARE(view.count("disconnected"), 1);
    QCOMPARE(view.calls().back().name, std::string("disconnected"));
    QVERIFY(!view.calledOnCaller());
}

void TestVantrixClient::disconnectBeforeConnected_data()
{
    QTest::addColumn<bool>("silentDevice");
    QTest::addRow("while the device has not answered") << true;
    QTest::addRow("right after Connect") << false;
}

void TestVantrixClient::disconnectBeforeConnected()
{
    QFETCH(bool, silentDevice);
    if (silentDevice)
        QVERIFY(m_sim.control(QStringLiteral("freeze ") + kJidB).startsWith(QLatin1String("ok")));
    const int before = m_sim.events(QStringLiteral("connect")).size();
    RecordingView view;
    const EndSession endSession;
    EmbeddedClient* client = EmbeddedClient::GetInstance();
    QVERIFY(client->Connect(paramsFor(kJidB, QStringLiteral("token-b")), {}, &view));
    if (silentDevice)
        QVERIFY(!m_sim.waitForEvent(QStringLiteral("connect"), [&](const QJsonObject&) {
                          return m_sim.events(QStringLiteral("connect")).size() > before;
                      }).isEmpty());
    client->Disconnect();
    QCOMPARE(view.waitFor("disconnected").numbers, std::vector<long long>{END_SESSION});
    // A second Disconnect after the end changes nothing.
    client->Disconnect();
    delete client;
    QCOMPARE(view.count("disconnected"), 1);
    QCOMPARE(view.calls().back().name, std::string("disconnected"));
    if (silentDevice)
        QCOMPARE(view.count("connected"), 0);
}

void TestVantrixClient::refusedConnects()
{
    EmbeddedClient* client = EmbeddedClient::GetInstance();
    QVERIFY(!client->Connect(paramsFor(kJidA, QStringLiteral("token-a")), {}, nullptr));
    RecordingView view;
    RecordingView second;
    const EndSession endSession;
    QVERIFY(client->Connect(paramsFor(kJidA, QStringLiteral("token-a")), {}, &view));
    QVERIFY(!client->Connect(paramsFor(kJidA, QStringLiteral("token-a")), {}, &second));
    QVERIFY(!view.waitFor("frame").name.empty());
    client->Disconnect();
    QVERIFY(!view.waitFor("disconnected").name.empty());
    // Once the session has ended, the client takes the next one.
    QVERIFY(client->Connect(paramsFor(kJidA, QStringLiteral("token-a")), {}, &second));
    QVERIFY(!second.waitFor("connected").name.empty());
    delete client;
    QCOMPARE(view.count("disconnected"), 1);
    QCOMPARE(second.count("disconnected"), 1);
}

void TestVantrixClient::deleteJoinsThreads_data()
{
    QTest::addColumn<bool>("streaming");
    QTest::addRow("while pictures stream") << true;
    QTest::addRow("while connecting") << false;
}

void TestVantrixClient::deleteJoinsThreads()
{
    QFETCH(bool, streaming);
    RecordingView view;
    const EndSession endSession;
    EmbeddedClient* client = EmbeddedClient::GetInstance();
    if (streaming) {
        QVERIFY(connectA(view));
        QVERIFY(view.waitForCount("frame", 3));
    } else {
        QVERIFY(m_sim.control(QStringLiteral("freeze ") + kJidB).startsWith(QLatin1String("ok")));
        QVERIFY(client->Connect(paramsFor(kJidB, QStringLiteral("token-b")), {}, &view));
    }
    delete client;
    const std::size_t afterDelete = view.calls().size();
    QCOMPARE(view.count("disconnected"), 1);
    QCOMPARE(view.calls().back().numbers, std::vector<long long>{END_SESSION});
    // The device keeps sending until it sees the goodbye; nothing of it may reach the view.
    if (streaming)
        QVERIFY(!m_sim.waitForEvent(QStringLiteral("disconnect"), [](const QJsonObject& e) {
                          return e.value("device").toString() == kJidA;
                      }).isEmpty());
    QCOMPARE(view.calls().size(), afterDelete);
}

void TestVantrixClient::instanceLifetime()
{
    EmbeddedClient* first = EmbeddedClient::GetInstance();
    QCOMPARE(EmbeddedClient::GetInstance(), first);
    delete first;
    EmbeddedClient* second = EmbeddedClient::GetInstance();
    QVERIFY(second);
    RecordingView view;
    const EndSession endSession;
    QVERIFY(connectA(view));
    delete second;
    QCOMPARE(view.count("disconnected"), 1);
}

void TestVantrixClient::framesStayValid()
{
    RecordingView view;
    const EndSession endSession;
    QVERIFY(connectA(view));
    const auto first = view.lastFrame();
    // Frames keep coming meanwhile: at least this many came up to the first.
    const int seen = view.count("frame");
    const QByteArray pixels(reinterpret_cast<const char*>(first->data()), first->stride() * first->height());
    // The frame counter is drawn on every picture: later frames differ from the first.
    QVERIFY(view.waitForCount("frame", seen + 3));
    const auto later = view.lastFrame();
    QVERIFY(later != first);
    QVERIFY(std::memcmp(later->data(), first->data(), pixels.size()) != 0);
    QVERIFY(std::memcmp(first->data(), pixels.constData(), pixels.size()) == 0);
    delete EmbeddedClient::GetInstance();
    // Still valid after the client and its session are gone.
    QCOMPARE(pixel(*first, 200, 150), quint32(0xc0392b));
}

void TestVantrixClient::input_data()
{
    QTest::addColumn<SendInput>("send");
    QTest::addColumn<QJsonObject>("expected");

    using Send = SendInput;
    QTest::addRow("key down") << Send([](EmbeddedClient* c) { c->SendKeyEvent(0x1e, true); })
                              << QJsonObject{{"event", "key"}, {"code", 0x1e}, {"pressed", true}};
    QTest::addRow("extended key up") << Send([](EmbeddedClient* c) { c->SendKeyEvent(0xe048, false); })
                                     << QJsonObject{{"event", "key"}, {"code", 0xe048}, {"pressed", false}};
    QTest::addRow("pause as extended 0x45") << Send([](EmbeddedClient* c) { c->SendKeyEvent(0xe045, true); })
                                            << QJsonObject{{"event", "key"}, {"code", 0xe045}, {"pressed", true}};
    QTest::addRow("highest code") << Send([](EmbeddedClient* c) { c->SendKeyEvent(0xffff, true); })
                                  << QJsonObject{{"event", "key"}, {"code", 0xffff}, {"pressed", true}};
    QTest::addRow("wheel") << Send([](EmbeddedClient* c) { c->SendMouseEvent(10, 20, 0, -120, 0, false); })
                           << QJsonObject{{"event", "mouse"}, {"x", 10},      {"y", 20},         {"wheel_x", 0},
                                          {"wheel_y", -120},  {"button", 0}, {"pressed", false}};
    QTest::addRow("right button") << Send([](EmbeddedClient* c) { c->SendMouseEvent(-5, 70000, 0, 0, 3, true); })
                                  << QJsonObject{{"event", "mouse"}, {"x", -5},     {"y", 70000},     {"wheel_x", 0},
                                                 {"wheel_y", 0},     {"button", 3}, {"pressed", true}};
    QTest::addRow("special key") << Send([](EmbeddedClient* c) { c->SendSpecialKey(0x71, true); })
                                 << QJsonObject{{"event", "special_key"}, {"key", 0x71}, {"pressed", true}};
    QTest::addRow("ctrl alt del") << Send([](EmbeddedClient* c) { c->SendCtrlAltDel(); })
                                  << QJsonObject{{"event", "ctrl_alt_del"}};
    QTest::addRow("lock") << Send([](EmbeddedClient* c) { c->LockSession(); }) << QJsonObject{{"event", "lock_session"}};
    QTest::addRow("video options") << Send([](EmbeddedClient* c) {
        c->SetVideoControl({std::make_shared<bool>(true), std::make_shared<bool>(false), nullptr});
    }) << QJsonObject{{"event", "video_control"},
                      {"video_enabled", true},
                      {"lossless_quality", false},
                      {"lossless_color", QJsonValue::Null}};
    QTest::addRow("audio off") << Send([](EmbeddedClient* c) { c->SetAudioControl({std::make_shared<bool>(false)}); })
                               << QJsonObject{{"event", "audio_control"}, {"enabled", false}};
}

void TestVantrixClient::input()
{
    QFETCH(SendInput, send);
    QFETCH(QJsonObject, expected);

    const QString event = expected.value("event").toString();
    const int before = m_sim.events(event).size();
    RecordingView view;
    const EndSession endSession;
    EmbeddedClient* client = EmbeddedClient::GetInstance();
    // Sent before the device answered: kept until it has.
    QVERIFY(client->Connect(paramsFor(kJidA, QStringLiteral("token-a")), {}, &view));
    send(client);
    QVERIFY(!m_sim.waitForEvent(event, [&](const QJsonObject&) { return m_sim.events(event).size() > before; })
                 .isEmpty());
    const QJsonObject got = m_sim.events(event).at(before);
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(got.value(it.key()), it.value());
    QVERIFY(!view.calledOnCaller());
}

// A view slower than the device's pictures keeps the connection busy with
// unread pictures: input and the end of the session still go at once.
void TestVantrixClient::inputWhileTheViewLags()
{
    RecordingView view;
    view.setFrameDelay(100ms);
    const EndSession endSession;
    QVERIFY(connectA(view));
    // Behind by now: the device sends 25 pictures a second, the view takes 10.
    QVERIFY(view.waitForCount("frame", 5));
    const int before = m_sim.events(QStringLiteral("key")).size();
    EmbeddedClient::GetInstance()->SendKeyEvent(0x1f, true);
    QVERIFY(!m_sim.waitForEvent(QStringLiteral("key"), [&](const QJsonObject&) {
                      return m_sim.events(QStringLiteral("key")).size() > before;
                  }).isEmpty());
    EmbeddedClient::GetInstance()->Disconnect();
    QCOMPARE(view.waitFor("disconnected").numbers, std::vector<long long>{END_SESSION});
}

void TestVantrixClient::clipboardBothWays()
{
    const QString text = QStringLiteral("Grüße Καλημέρα こんにちは 👋🏽 «ok»");
    RecordingView view;
    const EndSession endSession;
    QVERIFY(connectA(view));
    ClipboardEventParams params;
    params.text = text.toStdString();
    EmbeddedClient::GetInstance()->SendClipboardEvent(params);
    const QJsonObject received = m_sim.waitForEvent(QStringLiteral("clipboard"), [&](const QJsonObject& e) {
        return e.value("text").toString() == text;
    });
    QCOMPARE(received.value("format").toInt(), 0);

    const QString back = QStringLiteral("Привет 🌍 مرحبا  two  spaces");
    QVERIFY(m_sim.control(QStringLiteral("clipboard %1 %2").arg(kJidA, back)).startsWith(QLatin1String("ok")));
    const RecordingView::Call call = view.waitFor("clipboard");
    QCOMPARE(QString::fromStdString(call.text), back);
    QCOMPARE(call.numbers, std::vector<long long>{0});
}

void TestVantrixClient::screens()
{
    RecordingView view;
    const EndSession endSession;
    QVERIFY(connectA(view));
    EmbeddedClient* client = EmbeddedClient::GetInstance();
    client->SelectScreen(1);
    QCOMPARE(view.waitFor("select_screen").numbers, (std::vector<long long>{1, 2}));
    QVERIFY(!view.waitFor("desktop_size", [](const RecordingView::Call& c) { return c.numbers[0] == 640; })
                 .name.empty());
    QVERIFY(!view.waitFor("frame", [](const RecordingView::Call& c) { return c.numbers[0] == 640; }).name.empty());
    QCOMPARE(pixel(*view.lastFrame(), 160, 120), quint32(0x8e44ad));

    client->SelectScreen(2);
    QVERIFY(!view.waitFor("select_screen", [](const RecordingView::Call& c) { return c.numbers[0] == 0; })
                 .name.empty());
    client->SelectScreen(-1);
    QVERIFY(view.waitForCount("select_screen", 3));
    // The whole desktop again: sizes went 1440, 640 (screen 2), 1440; the bad index changed nothing.
    QVERIFY(view.waitForCount("desktop_size", 3));
    std::vector<long long> widths;
    for (const RecordingView::Call& call : view.calls()) {
        if (call.name == "desktop_size")
            widths.push_back(call.numbers[0]);
    }
    QCOMPARE(widths, (std::vector<long long>{1440, 640, 1440}));

    QVERIFY(m_sim.control(QStringLiteral("screens %1 1024x768").arg(kJidA)).startsWith(QLatin1String("ok")));
    QVERIFY(!view.waitFor("frame", [](const RecordingView::Call& c) { return c.numbers[0] == 1024; }).name.empty());
}

void TestVantrixClient::deviceChanges()
{
    RecordingView view;
    const EndSession endSession;
    QVERIFY(connectA(view));
    QVERIFY(m_sim.control(QStringLiteral("route %1 3").arg(kJidA)).startsWith(QLatin1String("ok")));
    QVERIFY(!view.waitFor("route", [](const RecordingView::Call& c) { return c.numbers[0] == ROUTE_RELAYED; })
                 .name.empty());
    QVERIFY(m_sim.control(QStringLiteral("cursor %1 cross").arg(kJidA)).startsWith(QLatin1String("ok")));
    QVERIFY(!view.waitFor("cursor", [](const RecordingView::Call& c) { return c.numbers[2] == 16; }).name.empty());
    EmbeddedClient::GetInstance()->SetAudioControl({std::make_shared<bool>(true)});
    QCOMPARE(view.waitFor("audio_player_reset").numbers, (std::vector<long long>{48000, 2, 2, 20, 19200}));
    QVERIFY(m_sim.control(QStringLiteral("audio-reset %1").arg(kJidA)).startsWith(QLatin1String("ok")));
    QVERIFY(view.waitForCount("audio_player_reset", 2));
    QVERIFY(m_sim.control(QStringLiteral("cursor %1 spinner").arg(kJidA)).startsWith(QLatin1String("error")));
}

void TestVantrixClient::hostilePeer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<int>("reason");

    std::vector<std::uint8_t> rects;
    {
        // A rectangle that reaches past the frame's right edge.
        const std::vector<std::uint8_t> pixels(16 * 4, 0x7f);
        vantrix::wire::Writer w(rects);
        w.rects(8, 8, true, false, {{4, 0, 4, 2, nullptr}}, pixels.data(), 16);
        rects[5 + 13] = 6; // x
    }
    QTest::addRow("garbage") << QByteArray(16, char(0xff)) << false << int(SIGNALING_ERROR);
    QTest::addRow("plain text") << QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n") << false << int(SIGNALING_ERROR);
    QTest::addRow("oversized message") << header(0x7fffffff, 20) << false << int(SIGNALING_ERROR);
    QTest::addRow("truncated message") << welcome() + header(100, 23) + QByteArray(10, 'x') << true
                                       << int(CHANNEL_CONNECTION_ERROR);
    QTest::addRow("closed without an answer") << QByteArray() << true << int(CHANNEL_CONNECTION_ERROR);
    QTest::addRow("closed after the welcome") << welcome() << true << int(CHANNEL_CONNECTION_ERROR);
    QTest::addRow("other protocol version") << welcome(2) << false << int(INCOMPATIBLE_PROTOCOL);
    QTest::addRow("malformed welcome") << header(2, 20) + QByteArray(2, 0) << false << int(SIGNALING_ERROR);
    QTest::addRow("unknown refusal") << header(4, 21) + QByteArray("\x4d\0\0\0", 4) << false << int(UNKNOWN_ERROR);
    QTest::addRow("picture before the welcome") << bytes(rects) << false << int(SIGNALING_ERROR);
    QTest::addRow("rectangle outside the frame") << welcome() + bytes(rects) << false << int(SIGNALING_ERROR);
    QTest::addRow("keep-alive with a body") << welcome() + header(1, 42) + QByteArray(1, 0) << false
                                            << int(SIGNALING_ERROR);
    QTest::addRow("desktop too big") << welcome() + header(16, 23) + QByteArray("\0\0\x01\0\0\0\x01\0", 8) +
                                            QByteArray(8, 0)
                                     << false << int(SIGNALING_ERROR);
}

void TestVantrixClient::hostilePeer()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, closeAfter);
    QFETCH(int, reason);

    HostilePeer peer(answer, closeAfter);
    qputenv("VANTRIX_ENDPOINT", QStringLiteral("127.0.0.1:%1").arg(peer.port()).toUtf8());
    RecordingView view;
    const EndSession endSession;
    QVERIFY(EmbeddedClient::GetInstance()->Connect(paramsFor(kJidA, QStringLiteral("token-a")), {}, &view));
    QCOMPARE(view.waitFor("disconnected").numbers, std::vector<long long>{reason});
    delete EmbeddedClient::GetInstance();
    QCOMPARE(view.count("disconnected"), 1);
    QCOMPARE(view.count("frame"), 0);
}

void TestVantrixClient::deviceCountsAndSizes_data()
{
    QTest::addColumn<QByteArray>("message"); // sent after the welcome
    QTest::addColumn<QString>("refusal");    // the fault logged for it; empty when it is taken
    QTest::addColumn<int>("total");          // the screens the view hears of, when taken

    for (const std::int32_t total : {-1, std::numeric_limits<std::int32_t>::min()}) {
        QTest::addRow("%d screens", total)
            << screenSelected(total) << QStringLiteral("screen total %1 out of range").arg(total) << 0;
    }
    // Any other total is the device's to tell; the view caps it for its menu.
    for (const std::int32_t total : {17, kMaxScreens, kMaxScreens + 1, 100000, 1000000,
                                     std::numeric_limits<std::int32_t>::max()})
        QTest::addRow("%d screens", total) << screenSelected(total) << QString() << int(total);
    QTest::addRow("no screen total") << screenSelected(0) << QString() << 0;

    // Sizes with nothing behind them: refused before anything is read or made for them.
    const QByteArray pictureEnd("\x01\0\0\0\0", 5); // last, no rectangles
    QTest::addRow("picture wider than any desktop")
        << header(13, 24) + numbers({8193, 1}) + pictureEnd << QStringLiteral("frame size out of range") << 0;
    QTest::addRow("picture of 4294967295x4294967295")
        << header(13, 24) + numbers({0xffffffff, 0xffffffff}) + pictureEnd
        << QStringLiteral("frame size out of range") << 0;
    QTest::addRow("pointer one pixel wider than the largest")
        << header(16, 25) + numbers({257, 1, 0, 0}) << QStringLiteral("cursor size or hot spot out of range")
        << 0;
    QTest::addRow("pointer of 65536x65536") << header(16, 25) + numbers({65536, 65536, 0, 0})
                                            << QStringLiteral("cursor size or hot spot out of range") << 0;
    QTest::addRow("clipboard text of 4 GiB")
        << header(8, 40) + numbers({0, 0xffffffff}) << QStringLiteral("malformed Clipboard") << 0;
    const std::uint32_t overText = vantrix::wire::kMaxText + 1;
    QTest::addRow("clipboard text one byte over the limit")
        << header(8 + overText, 40) + numbers({0, overText}) + QByteArray(int(overText), 'x')
        << QStringLiteral("malformed Clipboard") << 0;
}

// A size beyond what a real desktop has, or a negative screen total, is a bad
// message: logged once, the session ends as for any other, and the view never
// hears of it. A screen total that is not negative reaches the view as it came.
void TestVantrixClient::deviceCountsAndSizes()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, refusal);
    QFETCH(int, total);

    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("remoting.log"));
    QVERIFY(remoting::logging::InitClientLogging(0, logPath.toStdWString().c_str()));
    HostilePeer peer(welcome() + message, false);
    qputenv("VANTRIX_ENDPOINT", QStringLiteral("127.0.0.1:%1").arg(peer.port()).toUtf8());
    RecordingView view;
    const EndSession endSession;
    QVERIFY(EmbeddedClient::GetInstance()->Connect(paramsFor(kJidA, QStringLiteral("token-a")), {}, &view));
    QVERIFY(!view.waitFor("connected").name.empty());
    if (refusal.isEmpty()) {
        QCOMPARE(view.waitFor("select_screen").numbers, (std::vector<long long>{1, total}));
        EmbeddedClient::GetInstance()->Disconnect();
        QCOMPARE(view.waitFor("disconnected").numbers, std::vector<long long>{END_SESSION});
        return;
    }
    QCOMPARE(view.waitFor("disconnected").numbers, std::vector<long long>{SIGNALING_ERROR});
    QCOMPARE(view.calls().size(), std::size_t(2));
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    QCOMPARE(text.count(QStringLiteral("garbage from the device: ") + refusal), 1);
    QCOMPARE(text.count(QStringLiteral("garbage")), 1);
}

void TestVantrixClient::flood_data()
{
    QTest::addColumn<QByteArray>("flood");
    QTest::addColumn<bool>("framesExpected");

    std::vector<std::uint8_t> sizes;
    vantrix::wire::Writer(sizes).desktopSize({7680, 4320, 96, 96});
    vantrix::wire::Writer(sizes).desktopSize({4320, 7680, 96, 96});
    QTest::addRow("pictures without pixels, changing size") << alternatingPictures(false) << false;
    QTest::addRow("one pixel per picture, changing size") << alternatingPictures(true) << true;
    QTest::addRow("desktop sizes") << bytes(sizes) << false;
}

// A device that floods the session with small messages that each cost the
// library much (or nothing): the library makes no memory per message, and a
// disconnect ends the session between two messages, not after everything
// the socket holds.
void TestVantrixClient::flood()
{
    QFETCH(QByteArray, flood);
    QFETCH(bool, framesExpected);

    HostilePeer peer(welcome(), false, flood);
    qputenv("VANTRIX_ENDPOINT", QStringLiteral("127.0.0.1:%1").arg(peer.port()).toUtf8());
    RecordingView view;
    view.setFramesKept(1);
    const EndSession endSession;
    QVERIFY(EmbeddedClient::GetInstance()->Connect(paramsFor(kJidA, QStringLiteral("token-a")), {}, &view));
    QVERIFY(!view.waitFor("connected").name.empty());
    // Enough to keep the library busy for minutes if it took each as it came.
    QVERIFY(peer.waitForFloods(20000, 30s));
    if (framesExpected) {
        QVERIFY(view.waitForCount("frame", 20, 60s));
        // The library fills the buffers it has; a new picture size needs no new one.
        std::set<long long> buffers;
        for (const RecordingView::Call& call : view.calls()) {
            if (call.name == "frame")
                buffers.insert(call.numbers.at(3));
        }
        QVERIFY2(buffers.size() <= 4, qPrintable(QStringLiteral("%1 buffers").arg(buffers.size())));
    }
    QElapsedTimer closing;
    closing.start();
    EmbeddedClient::GetInstance()->Disconnect();
    QCOMPARE(view.waitFor("disconnected", {}, 120s).numbers, std::vector<long long>{END_SESSION});
    // A hang guard, generous for a loaded machine under the sanitizers: a
    // library that finishes what the socket holds first takes minutes.
    QVERIFY2(closing.elapsed() < 20000, qPrintable(QStringLiteral("%1 ms").arg(closing.elapsed())));
    if (!framesExpected)
        QCOMPARE(view.count("frame"), 0);
}

void TestVantrixClient::logging()
{
    QTemporaryDir dir;
    const QString verbosePath = dir.filePath(QStringLiteral("lög verbose.log"));
    QVERIFY(remoting::logging::InitClientLogging(-2, verbosePath.toStdWString().c_str()));
    RecordingView view;
    RecordingView offline;
    const EndSession endSession;
    QVERIFY(connectA(view));
    delete EmbeddedClient::GetInstance();
    QFile verbose(verbosePath);
    QVERIFY(verbose.open(QIODevice::ReadOnly));
    const QByteArray verboseText = verbose.readAll();
    QVERIFY2(verboseText.contains("TRACE") && verboseText.contains("<< Rects"), verboseText.left(2000));
    QVERIFY(verboseText.contains("INFO"));

    const QString quietPath = dir.filePath(QStringLiteral("quiet.log"));
    QVERIFY(remoting::logging::InitClientLogging(1, quietPath.toStdWString().c_str()));
    qputenv("VANTRIX_ENDPOINT", QStringLiteral("127.0.0.1:%1").arg(testsupport::freeTcpPort()).toUtf8());
    QVERIFY(EmbeddedClient::GetInstance()->Connect(paramsFor(kJidA, QStringLiteral("token-a")), {}, &offline));
    QVERIFY(!offline.waitFor("disconnected").name.empty());
    delete EmbeddedClient::GetInstance();
    QFile quiet(quietPath);
    QVERIFY(quiet.open(QIODevice::ReadOnly));
    const QByteArray quietText = quiet.readAll();
    QVERIFY2(quietText.contains("WARN") && quietText.contains("offline"), quietText);
    QVERIFY(!quietText.contains("INFO"));
    // The verbose file got nothing more once logging moved on.
    QCOMPARE(QFileInfo(verbosePath).size(), qint64(verboseText.size()));

    QVERIFY(!remoting::logging::InitClientLogging(0, L"/nonexistent-folder/x.log"));
}

void TestVantrixClient::loggingIsPrivate()
{
    QTemporaryDir dir;
    const mode_t before = ::umask(022);
    const QString path = dir.filePath(QStringLiteral("remoting.log"));
    const bool opened = remoting::logging::InitClientLogging(0, path.toStdWString().c_str());
    ::umask(before);
    QVERIFY(opened);
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                               QFile::WriteOther),
             QFile::Permissions());
    QVERIFY(remoting::logging::InitClientLogging(1, dir.filePath(QStringLiteral("other.log")).toStdWString().c_str()));
}

void TestVantrixClient::silentDevice_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces"); // what the device sends after the greeting
    QTest::addColumn<int>("pauseMs");              // between the pieces
    QTest::addColumn<int>("frames");

    const QByteArray announced = welcome() + message(vantrix::wire::Type::Ping);
    QTest::addRow("says nothing after its welcome") << QList<QByteArray>{announced} << 0 << 0;

    // One picture that takes about twice the silence limit to arrive, and no
    // Pong meanwhile: a device busy sending is alive.
    constexpr std::uint32_t side = 256;
    const std::vector<std::uint8_t> pixels(side * side * 4, 0x5a);
    std::vector<std::uint8_t> picture;
    vantrix::wire::Writer(picture).rects(side, side, true, true, {{0, 0, side, side, nullptr}}, pixels.data(),
                                         side * 4);
    const QByteArray whole = bytes(picture);
    QList<QByteArray> trickled{announced};
    constexpr int steps = 2 * kSilenceMs / 100;
    const int step = whole.size() / steps + 1;
    for (int offset = 0; offset < whole.size(); offset += step)
        trickled.append(whole.mid(offset, step));
    QTest::addRow("sends one picture slowly, then nothing") << trickled << 100 << 1;
}

// A device that keeps the connection open and sends nothing more is given up
// with the reason of a broken connection, which the viewer retries.
void TestVantrixClient::silentDevice()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, pauseMs);
    QFETCH(int, frames);

    HostilePeer peer(pieces, std::chrono::milliseconds(pauseMs), false);
    qputenv("VANTRIX_ENDPOINT", QStringLiteral("127.0.0.1:%1").arg(peer.port()).toUtf8());
    RecordingView view;
    const EndSession endSession;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(EmbeddedClient::GetInstance()->Connect(paramsFor(kJidA, QStringLiteral("token-a")), {}, &view));
    QCOMPARE(view.waitFor("disconnected", {}, 30s).numbers, std::vector<long long>{CHANNEL_CONNECTION_ERROR});
    const qint64 lasted = timer.elapsed();
    QVERIFY2(lasted >= kSilenceMs + pauseMs * (pieces.size() - 1), qPrintable(QString::number(lasted)));
    QCOMPARE(view.count("connected"), 1);
    QCOMPARE(view.count("frame"), frames);
    QCOMPARE(view.calls().back().name, std::string("disconnected"));
    // It was asked: Pings, and the Pong to its own Ping.
    const QList<vantrix::wire::Type> sent = messageTypes(peer.received());
    QVERIFY(sent.count(vantrix::wire::Type::Ping) >= 3);
    QCOMPARE(sent.count(vantrix::wire::Type::Pong), 1);
}

// A simulator process stopped mid-session: the kernel keeps its connection,
// nothing more comes.
void TestVantrixClient::stoppedDevice()
{
    testsupport::VantrixSim sim;
    QVERIFY2(sim.start({{"devices", QJsonArray{QJsonObject{{"remoting_jid", kJidA}, {"loxi_token", "token-a"}}}}},
                       {QStringLiteral("--fps"), QStringLiteral("25")}),
             qPrintable(sim.error()));
    qputenv("VANTRIX_ENDPOINT", sim.endpoint().toUtf8());
    RecordingView view;
    const EndSession endSession;
    QVERIFY(connectA(view));
    const auto pid = pid_t(sim.process().processId());
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    // Woken also when the test fails meanwhile: a stopped process outlives it.
    auto wake = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
    const RecordingView::Call ended = view.waitFor("disconnected", {}, 30s);
    wake.dismiss();
    QCOMPARE(::kill(pid, SIGCONT), 0);
    QCOMPARE(ended.numbers, std::vector<long long>{CHANNEL_CONNECTION_ERROR});
    // Woken again, the device sees the client gone.
    QVERIFY(!sim.waitForEvent(QStringLiteral("disconnect")).isEmpty());
}

void TestVantrixClient::busyDevice_data()
{
    QTest::addColumn<int>("chunk"); // what the device reads every 20 ms; 0: nothing at all
    QTest::addColumn<bool>("takesAll");

    // About 800 kB/s: the clipboards take about twice the silence limit to go.
    QTest::addRow("reads slowly") << 16384 << true;
    QTest::addRow("reads nothing") << 0 << false;
}

// A device that announced keep-alives and sends nothing, its screen still,
// while the viewer sends it big clipboards over a slow line: taking them is
// its sign of life, also while a Ping waits behind them in the kernel.
void TestVantrixClient::busyDevice()
{
    QFETCH(int, chunk);
    QFETCH(bool, takesAll);

    constexpr int clipboards = 3;
    PeerReading reading;
    reading.chunk = std::size_t(chunk);
    reading.pause = 20ms;
    reading.receiveBuffer = 16384;
    HostilePeer peer({welcome() + message(vantrix::wire::Type::Ping)}, 0ms, false, reading);
    qputenv("VANTRIX_ENDPOINT", QStringLiteral("127.0.0.1:%1").arg(peer.port()).toUtf8());
    RecordingView view;
    const EndSession endSession;
    ClipboardEventParams params;
    params.text = std::string(vantrix::wire::kMaxText, 'c');
    std::vector<std::uint8_t> one;
    vantrix::wire::Writer(one).clipboard({params.format, params.text});
    QElapsedTimer timer;
    timer.start();
    QVERIFY(EmbeddedClient::GetInstance()->Connect(paramsFor(kJidA, QStringLiteral("token-a")), {}, &view));
    QVERIFY(!view.waitFor("connected").name.empty());
    for (int i = 0; i < clipboards; ++i)
        EmbeddedClient::GetInstance()->SendClipboardEvent(params);

    if (takesAll) {
        const auto allTaken = [&] { return peer.received().size() >= clipboards * int(one.size()); };
        QTRY_VERIFY_WITH_TIMEOUT(allTaken() || view.count("disconnected") > 0, 60000);
        QCOMPARE(view.count("disconnected"), 0);
        QVERIFY2(timer.elapsed() > kSilenceMs, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(messageTypes(peer.received()).count(vantrix::wire::Type::Clipboard), clipboards);
    }
    // Nothing more taken, nothing said: the device is gone.
    QCOMPARE(view.waitFor("disconnected", {}, 30s).numbers, std::vector<long long>{CHANNEL_CONNECTION_ERROR});
    QVERIFY2(timer.elapsed() >= kSilenceMs, qPrintable(QString::number(timer.elapsed())));
    if (!takesAll)
        QVERIFY(peer.received().isEmpty());
}

// A disconnect while a message is still on its way to a busy device: the
// goodbye follows it, whole, once the device reads again.
void TestVantrixClient::goodbyeBehindUnsent()
{
    PeerReading reading;
    reading.chunk = 65536;
    reading.receiveBuffer = 16384;
    reading.untilReleased = true;
    HostilePeer peer({welcome()}, 0ms, false, reading);
    RecordingView view;
    const EndSession endSession;
    const int fd = connectToPeer(peer, view);
    QVERIFY(fd >= 0);
    // A slow line: small buffers in both kernels, so that most of the
    // clipboard waits in the library.
    const int sendBuffer = 16384;
    QCOMPARE(::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 0);
    ClipboardEventParams params;
    params.text = std::string(vantrix::wire::kMaxText, 'c');
    EmbeddedClient::GetInstance()->SendClipboardEvent(params);
    const auto queued = [fd] {
        int bytes = 0;
        return ::ioctl(fd, SIOCOUTQ, &bytes) == 0 && bytes > 0;
    };
    QTRY_VERIFY(queued());

    EmbeddedClient::GetInstance()->Disconnect();
    peer.release();
    QCOMPARE(view.waitFor("disconnected").numbers, std::vector<long long>{END_SESSION});
    const QList<vantrix::wire::Type> said{vantrix::wire::Type::Clipboard, vantrix::wire::Type::Bye};
    QTRY_COMPARE(messageTypes(peer.received()), said);
}

// A device that predates keep-alives is never sent one (it would take it for
// garbage) and is not given up for quiet; the kernel's probes watch its line.
void TestVantrixClient::olderDevice()
{
    HostilePeer peer(welcome(), false);
    RecordingView view;
    const EndSession endSession;
    const int fd = connectToPeer(peer, view);
    QVERIFY(fd >= 0);
    int keepAlive = 0;
    socklen_t length = sizeof keepAlive;
    QCOMPARE(::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, &length), 0);
    QCOMPARE(keepAlive, 1);

    // Nothing to wait for: quiet is what is tested. Twice the silence limit.
    QTest::qWait(2 * kSilenceMs);
    QCOMPARE(view.count("disconnected"), 0);
    EmbeddedClient::GetInstance()->SendKeyEvent(0x1e, true);
    QTRY_VERIFY(!messageTypes(peer.received()).isEmpty());
    QCOMPARE(messageTypes(peer.received()), QList<vantrix::wire::Type>{vantrix::wire::Type::Key});
}

KESTRANE_TEST_MAIN(TestVantrixClient)
#include "tst_vantrixclient.moc"
