/*
 * Speaks the device side of the wire protocol over one TCP connection. onReadyRead feeds the
 * incoming bytes to a frame reader. The first message must be a Hello, which handleHello checks
 * against the device before refusing or accepting; after that, messages are handled only once the
 * session is accepted or while the device is frozen, and they change the shared SimDevice and its
 * mirror. An accepted session sends pictures on a timer, or with fps 0 whenever the socket's queue
 * drains, and skips pictures while more than 1 MiB waits unsent. close, onDisconnected and
 * protocolError all end in finish, which unregisters the session and emits finished once.
 */
#include "simsession.h"

#include "mirror.h"
#include "simdevice.h"
#include "simserver.h"

#include <QJsonArray>
#include <QTcpSocket>

using namespace vantrix;

namespace {

// Reasons as the remoting library numbers them.
enum : quint32
{
    kPeerIsOffline = 1,
    kSessionRejected = 2,
    kIncompatibleProtocol = 3,
    kAuthenticationFailed = 4,
    kInvalidAccount = 5,
};

// Unset maps to JSON null, so the record keeps all three states; a value outside the enum also
// gives null.
QJsonValue optionJson(wire::Option option)
{
    switch (option) {
    case wire::Option::Unset: return QJsonValue::Null;
    case wire::Option::False: return false;
    case wire::Option::True: return true;
    }
    return QJsonValue::Null;
}

// The code is written in lowercase hex followed by + for a press or - for a release: code 0x1e
// pressed gives "1e+".
QString keyText(quint32 code, bool pressed)
{
    return QStringLiteral("%1%2").arg(code, 0, 16).arg(pressed ? QLatin1Char('+') : QLatin1Char('-'));
}

// Unsent bytes above which a picture is skipped rather than queued.
constexpr qint64 kBacklog = 1 << 20;

} // namespace

SimSession::SimSession(SimServer& server, QTcpSocket* socket, int id)
    : m_server(server), m_socket(socket), m_id(id)
{
    // The socket becomes a child of the session, so it is deleted along with it.
    m_socket->setParent(this);
    // LowDelayOption turns off Nagle's algorithm, so small messages such as Pongs leave at once.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &SimSession::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &SimSession::onDisconnected);
    connect(&m_frameTimer, &QTimer::timeout, this, &SimSession::sendFrame);
    // With fps 0 no timer is started, and bytesWritten paces the pictures instead.
    if (m_server.fps() == 0) {
        // As fast as the peer takes them: the next picture is drawn while the
        // last one's tail is still leaving.
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
            // m_framePending stops several bytesWritten signals from queueing more than one
            // picture, and the zero-delay timer moves the drawing out of the socket's signal.
            if (m_live && !m_framePending && m_socket->bytesToWrite() <= kBacklog) {
                m_framePending = true;
                QTimer::singleShot(0, this, [this] {
                    m_framePending = false;
                    sendFrame();
                });
            }
        });
    }
}

// finish may already have removed this session from the device, in which case removeOne finds
// nothing.
SimSession::~SimSession()
{
    if (m_device)
        m_device->sessions.removeOne(this);
}

// Every event carries its name, the session id and the device JID, which is empty before a
// greeting has found a device; these keys replace any fields of the same name passed in.
void SimSession::record(const QString& event, QJsonObject fields)
{
    fields.insert(QStringLiteral("event"), event);
    fields.insert(QStringLiteral("session"), m_id);
    fields.insert(QStringLiteral("device"), m_device ? m_device->jid() : QString());
    m_server.record(fields);
}

// Encodes into a new byte vector and queues it on the socket; once the session is closed, writes
// are dropped, so late sends from control commands or mirror signals do nothing.
void SimSession::write(const std::function<void(wire::Writer&)>& encode)
{
    if (m_closed)
        return;
    std::vector<std::uint8_t> bytes;
    wire::Writer writer(bytes);
    encode(writer);
    m_socket->write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

// Calling this more than once has no further effect. disconnectFromHost lets queued bytes leave
// first, so a Refuse or Bye written just before still reaches the peer. If the socket is already
// unconnected, onDisconnected is called directly, and finish emits finished only once even if the
// disconnected signal also arrives.
void SimSession::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_live = false;
    m_frameTimer.stop();
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        onDisconnected();
}

// m_closed separates a disconnect this side asked for from one the peer caused; only a peer-caused
// disconnect is recorded as broken, together with the bytes of any unfinished message.
void SimSession::onDisconnected()
{
    if (!m_closed)
        record(QStringLiteral("disconnect"), {{QStringLiteral("by"), QStringLiteral("broken")},
                                              {QStringLiteral("pending_bytes"), qint64(m_reader.pending())}});
    if (!m_closed && m_reader.pending() > 0)
        qWarning("session %d: the client closed the connection in the middle of a message (%zu bytes)", m_id,
                 m_reader.pending());
    finish();
}

// This can run more than once, for example after close and again on disconnected; m_finished
// limits finished to the first call, because the server deletes the session when it receives that
// signal.
void SimSession::finish()
{
    m_closed = true;
    m_live = false;
    m_frameTimer.stop();
    if (m_device)
        m_device->sessions.removeOne(this);
    if (!m_finished) {
        m_finished = true;
        Q_EMIT finished(this);
    }
}

// Unlike close, abort drops queued bytes and closes at once; m_closed is set first so that a
// disconnected signal emitted by abort is not recorded as a broken connection.
void SimSession::protocolError(const QString& error)
{
    qWarning("session %d: garbage from the client: %s; closing", m_id, qPrintable(error));
    record(QStringLiteral("protocol_error"), {{QStringLiteral("error"), error}});
    m_closed = true;
    m_socket->abort();
    finish();
}

void SimSession::onReadyRead()
{
    // Reads chunks of at most 1 MiB into the reader's buffer and decodes every complete message
    // before reading again, stopping as soon as the session closes.
    while (!m_closed && m_socket->bytesAvailable() > 0) {
        const qint64 available = m_socket->bytesAvailable();
        const auto chunk = std::size_t(std::min<qint64>(available, 1 << 20));
        const qint64 got = m_socket->read(reinterpret_cast<char*>(m_reader.reserve(chunk)), qint64(chunk));
        // A read error or an empty read ends this call, and the next readyRead resumes reading.
        if (got <= 0)
            return;
        m_reader.commit(std::size_t(got));
        wire::Message message;
        std::string error;
        for (;;) {
            // On NeedMore, a partial message stays buffered in the reader until the next chunk
            // arrives.
            const auto result = m_reader.next(message, error);
            if (result == wire::FrameReader::Result::NeedMore)
                break;
            if (result == wire::FrameReader::Result::Error) {
                protocolError(QString::fromStdString(error));
                return;
            }
            if (!m_greeted) {
                if (message.type != wire::Type::Hello) {
                    protocolError(QStringLiteral("%1 before the greeting").arg(wire::typeName(message.type)));
                    return;
                }
                m_greeted = true;
                handleHello(message);
            } else if (m_live || (m_device && m_device->frozen)) {
                if (!handle(message))
                    return;
            } else if (!m_closed) {
                protocolError(QStringLiteral("%1 before the session was accepted").arg(wire::typeName(message.type)));
                return;
            }
            // Any handler may have closed the session, so decoding stops before the next message.
            if (m_closed)
                return;
        }
    }
}

void SimSession::handleHello(const wire::Message& message)
{
    wire::Reader reader(message.body, message.size);
    wire::Hello hello;
    std::string error;
    if (!wire::decode(reader, hello, error)) {
        protocolError(QString::fromStdString(error));
        return;
    }
    QJsonArray ice;
    for (const std::string& server : hello.iceServers)
        ice.append(QString::fromStdString(server));
    // A client that predates keep-alives would take a Ping for garbage.
    m_keepAlive = (hello.flags & wire::kFlagKeepAlive) != 0;
    // The peer JID is lowercased and everything from the / on is dropped, so "Dev@Host/res" gives
    // "dev@host", the key used for the device lookup.
    QString peer = QString::fromStdString(hello.peerJid).toLower();
    const QString bare = peer.section(QLatin1Char('/'), 0, 0);
    m_device = m_server.device(bare);
    // The greeting is recorded in full before any check, so refused attempts appear as well; the
    // keep-alive bit is reported on its own and masked out of flags.
    record(QStringLiteral("connect"),
           {{QStringLiteral("version"), hello.version},
            {QStringLiteral("server_host"), QString::fromStdString(hello.serverHost)},
            {QStringLiteral("port"), hello.port},
            {QStringLiteral("password"), QString::fromStdString(hello.password)},
            {QStringLiteral("label"), QString::fromStdString(hello.label)},
            {QStringLiteral("mode"), hello.mode},
            {QStringLiteral("own_jid"), QString::fromStdString(hello.ownJid)},
            {QStringLiteral("peer_jid"), QString::fromStdString(hello.peerJid)},
            {QStringLiteral("flags"), hello.flags & ~wire::kFlagKeepAlive},
            {QStringLiteral("keep_alive"), m_keepAlive},
            {QStringLiteral("ice_servers"), ice},
            {QStringLiteral("network_flags"), hello.networkFlags},
            {QStringLiteral("token"), QString::fromStdString(hello.token)},
            {QStringLiteral("apply_video"), hello.applyVideo},
            {QStringLiteral("video"),
             QJsonArray{optionJson(hello.video[0]), optionJson(hello.video[1]), optionJson(hello.video[2])}}});
    // The checks run in a fixed order and the first failure decides the reason: protocol, unknown
    // device, frozen, reject-next, offline, password, then token.
    if (hello.magic != wire::kMagic || hello.version != wire::kVersion) {
        refuse(kIncompatibleProtocol, QStringLiteral("protocol version %1").arg(hello.version));
        return;
    }
    if (!m_device) {
        refuse(kSessionRejected, QStringLiteral("no device %1").arg(bare));
        return;
    }
    // A frozen device gives no answer at all, and the session stays open but not live.
    if (m_device->frozen) {
        qInfo("session %d: %s is frozen: no answer", m_id, qPrintable(bare));
        return;
    }
    // A reject-next reason is used once and then cleared, and it wins over the offline, password
    // and token checks.
    if (m_device->rejectNext) {
        const quint32 reason = *m_device->rejectNext;
        m_device->rejectNext.reset();
        refuse(reason, QStringLiteral("rejected by the control channel"));
        return;
    }
    if (!m_device->online) {
        refuse(kPeerIsOffline, QStringLiteral("the device is offline"));
        return;
    }
    if (QString::fromStdString(hello.password) != m_device->config().password) {
        refuse(kInvalidAccount, QStringLiteral("wrong password"));
        return;
    }
    if (QString::fromStdString(hello.token) != m_device->config().token) {
        refuse(kAuthenticationFailed, QStringLiteral("wrong token"));
        return;
    }
    accept();
}

void SimSession::refuse(quint32 reason, const QString& why)
{
    qInfo("session %d: refused with reason %u: %s", m_id, reason, qPrintable(why));
    record(QStringLiteral("refused"), {{QStringLiteral("reason"), qint64(reason)}, {QStringLiteral("why"), why}});
    // The refusal is queued before close, so disconnectFromHost sends it before closing.
    write([reason](wire::Writer& w) { w.refuse(reason); });
    close();
}

void SimSession::accept()
{
    // The session goes live and joins the device's sessions first, so the sends below and later
    // control commands reach it.
    m_live = true;
    m_device->sessions.append(this);
    record(QStringLiteral("accepted"));
    // The client receives welcome first, then the optional Ping, the route, the desktop size, the
    // cursor and the first picture.
    write([](wire::Writer& w) { w.welcome({}); });
    // Tells the client that this side answers its Pings.
    if (m_keepAlive)
        write([](wire::Writer& w) { w.empty(wire::Type::Ping); });
    sendRoute();
    sendDesktopSize();
    sendCursor();
    if (m_server.fps() > 0)
        m_frameTimer.start(1000 / m_server.fps());
    // The first picture goes out at once instead of waiting for the timer or for a bytesWritten
    // signal.
    sendFrame();
}

// Nothing is recorded or sent for a session that is already closed.
void SimSession::drop(quint32 reason)
{
    if (m_closed)
        return;
    record(QStringLiteral("disconnect"), {{QStringLiteral("by"), QStringLiteral("device")},
                                          {QStringLiteral("reason"), qint64(reason)}});
    write([reason](wire::Writer& w) { w.bye(reason); });
    close();
}

void SimSession::sendRoute()
{
    const quint32 route = quint32(m_device->route);
    write([route](wire::Writer& w) { w.route(route); });
}

void SimSession::sendClipboard(const QString& text)
{
    // The text is sent as UTF-8 with format 0.
    const std::string utf8 = text.toStdString();
    write([&utf8](wire::Writer& w) { w.clipboard({0, utf8}); });
}

// When a mirror reports no shape, nothing is sent; otherwise the shape is converted to ARGB32, and
// that local image holds the pixels while write encodes them.
void SimSession::sendCursor()
{
    QImage shape;
    QPoint hot;
    if (Mirror* mirror = m_device->mirror()) {
        if (!mirror->cursor(shape, hot))
            return;
    } else {
        shape = Scene::cursor(m_device->cursorShape, hot);
    }
    const QImage argb = shape.convertToFormat(QImage::Format_ARGB32);
    wire::Cursor cursor;
    cursor.width = quint32(argb.width());
    cursor.height = quint32(argb.height());
    cursor.hotX = quint32(hot.x());
    cursor.hotY = quint32(hot.y());
    cursor.pixels = argb.constBits();
    write([&cursor](wire::Writer& w) { w.cursor(cursor); });
}

// One 20 ms frame is 3840 bytes, that is 960 samples × 2 channels × 2 bytes, so five frames come
// to 19200 bytes.
void SimSession::sendAudioReset()
{
    // 48 kHz stereo, 16-bit samples, 20 ms frames, five frames buffered.
    write([](wire::Writer& w) { w.audioReset({48000, 2, 2, 20, 5 * 3840}); });
}

// The size sent is the view's size, so a selected screen reports only that screen.
void SimSession::sendDesktopSize()
{
    const QRect view = Scene::viewRect(m_device->screens, m_selected);
    write([&view](wire::Writer& w) { w.desktopSize({quint32(view.width()), quint32(view.height()), 96, 96}); });
}

// The selection goes back to the whole desktop and the encoder is reset before the new size and
// picture are sent.
void SimSession::screensChanged()
{
    m_selected = -1;
    m_encoder.reset();
    sendDesktopSize();
    sendFrame();
}

// Valid values are -1 for the whole desktop or 0..count-1, and the answer carries success and the
// screen count; selecting the current screen again answers without resending the size or a
// picture.
void SimSession::selectScreen(qint32 screen)
{
    const int total = m_device->screens.size();
    const bool success = screen == -1 || (screen >= 0 && screen < total);
    record(QStringLiteral("select_screen"), {{QStringLiteral("screen"), screen}, {QStringLiteral("success"), success}});
    write([success, total](wire::Writer& w) { w.screenSelected({success, total}); });
    if (success && screen != m_selected) {
        m_selected = screen;
        m_encoder.reset();
        sendDesktopSize();
        sendFrame();
    }
}

void SimSession::sendFrame()
{
    if (!m_live || m_device->frozen)
        return;
    // The peer has not taken the last picture yet: skip, the next one carries both changes.
    if (m_socket->bytesToWrite() > kBacklog && m_server.fps() > 0)
        return;
    if (Mirror* mirror = m_device->mirror()) {
        // The mirror grabs the view's rectangle of the display into the reused image.
        mirror->grab(Scene::viewRect(m_device->screens, m_selected), m_image);
    } else {
        SceneState state;
        state.screens = m_device->screens;
        state.selected = m_selected;
        // m_frame counts only this session's drawn scene pictures, starting at 1.
        state.frame = ++m_frame;
        state.pointer = m_device->pointer;
        state.keys = m_device->keys;
        state.specials = m_device->specials;
        state.clipboard = m_device->clipboard;
        if (m_server.changePercent() > 0)
            Scene::renderChange(state, m_server.changePercent(), m_image);
        else
            Scene::render(state, m_image);
    }
    // Kept between pictures: a fresh buffer would fault in its pages every time.
    m_pictureBytes.clear();
    // Nothing is written for this picture when encode returns false.
    if (m_encoder.encode(m_image, m_pictureBytes))
        m_socket->write(reinterpret_cast<const char*>(m_pictureBytes.data()), qint64(m_pictureBytes.size()));
}

// Returns false once the session has closed, after a protocol error or a Bye, so that onReadyRead
// stops decoding.
bool SimSession::handle(const wire::Message& message)
{
    wire::Reader r(message.body, message.size);
    std::string error;
    const auto fail = [&] {
        protocolError(QString::fromStdString(error));
        return false;
    };
    switch (message.type) {
    case wire::Type::Mouse: {
        wire::Mouse m;
        if (!wire::decode(r, m, error))
            return fail();
        record(QStringLiteral("mouse"), {{QStringLiteral("x"), m.x},
                                         {QStringLiteral("y"), m.y},
                                         {QStringLiteral("wheel_x"), m.wheelX},
                                         {QStringLiteral("wheel_y"), m.wheelY},
                                         {QStringLiteral("button"), m.button},
                                         {QStringLiteral("pressed"), m.pressed}});
        // The pointer is stored in view coordinates for the scene, and the mirror receives it
        // offset by the view's top left.
        m_device->pointer = QPoint(m.x, m.y);
        if (Mirror* mirror = m_device->mirror())
            mirror->mouse(Scene::viewRect(m_device->screens, m_selected).topLeft() + QPoint(m.x, m.y), m.wheelX,
                          m.wheelY, m.button, m.pressed);
        return true;
    }
    case wire::Type::Key: {
        std::uint16_t code = 0;
        bool pressed = false;
        if (!wire::decodeKey(r, code, pressed, error))
            return fail();
        record(QStringLiteral("key"), {{QStringLiteral("code"), code}, {QStringLiteral("pressed"), pressed}});
        // On the scene, keys show as a hex code with + or -, and only the eight latest stay.
        m_device->addKey(keyText(code, pressed));
        if (Mirror* mirror = m_device->mirror())
            mirror->key(code, pressed);
        return true;
    }
    case wire::Type::SpecialKey: {
        std::uint32_t key = 0;
        bool pressed = false;
        if (!wire::decodeSpecialKey(r, key, pressed, error))
            return fail();
        record(QStringLiteral("special_key"), {{QStringLiteral("key"), qint64(key)}, {QStringLiteral("pressed"), pressed}});
        // Special keys are shown on the scene but not passed to a mirror.
        m_device->addSpecial(QStringLiteral("key:") + keyText(key, pressed));
        return true;
    }
    case wire::Type::CtrlAltDel:
    case wire::Type::LockSession: {
        if (!wire::decodeEmpty(r, error))
            return fail();
        const bool cad = message.type == wire::Type::CtrlAltDel;
        record(cad ? QStringLiteral("ctrl_alt_del") : QStringLiteral("lock_session"));
        m_device->addSpecial(cad ? QStringLiteral("ctrl-alt-del") : QStringLiteral("lock"));
        return true;
    }
    case wire::Type::Clipboard: {
        wire::Clipboard clipboard;
        if (!wire::decode(r, clipboard, error))
            return fail();
        const QString text = QString::fromStdString(clipboard.text);
        record(QStringLiteral("clipboard"), {{QStringLiteral("format"), qint64(clipboard.format)},
                                             {QStringLiteral("text"), text}});
        // The text is stored for the scene and, when there is a mirror, set as the display's
        // clipboard; it is not echoed to other sessions.
        m_device->clipboard = text;
        if (Mirror* mirror = m_device->mirror())
            mirror->setClipboard(text);
        return true;
    }
    case wire::Type::SelectScreen: {
        std::int32_t screen = 0;
        if (!wire::decodeI32(r, screen, error))
            return fail();
        selectScreen(screen);
        return true;
    }
    case wire::Type::VideoControl: {
        wire::Option options[3];
        if (!wire::decodeOptions(r, options, 3, error))
            return fail();
        record(QStringLiteral("video_control"), {{QStringLiteral("video_enabled"), optionJson(options[0])},
                                                 {QStringLiteral("lossless_quality"), optionJson(options[1])},
                                                 {QStringLiteral("lossless_color"), optionJson(options[2])}});
        // Video options are only recorded.
        return true;
    }
    case wire::Type::AudioControl: {
        wire::Option enabled;
        if (!wire::decodeOptions(r, &enabled, 1, error))
            return fail();
        record(QStringLiteral("audio_control"), {{QStringLiteral("enabled"), optionJson(enabled)}});
        // Only an explicit True triggers an audio reset; False and Unset are only recorded.
        if (enabled == wire::Option::True)
            sendAudioReset();
        return true;
    }
    case wire::Type::Ping:
    // A Pong from the client is accepted and otherwise ignored.
    case wire::Type::Pong: {
        if (!wire::decodeEmpty(r, error))
            return fail();
        // A frozen device is a hung one: no sign of life. Past the backlog the
        // client is not reading, and what waits for it says more than a Pong.
        if (message.type == wire::Type::Ping && !m_device->frozen && m_socket->bytesToWrite() <= kBacklog)
            write([](wire::Writer& w) { w.empty(wire::Type::Pong); });
        return true;
    }
    case wire::Type::Bye: {
        std::uint32_t reason = 0;
        if (!wire::decodeU32(r, reason, error))
            return fail();
        record(QStringLiteral("disconnect"), {{QStringLiteral("by"), QStringLiteral("client")},
                                              {QStringLiteral("reason"), qint64(reason)}});
        // Returns false after close so the read loop stops.
        close();
        return false;
    }
    default:
        // Any other type after acceptance, a second Hello included, is a protocol error.
        error = std::string("unexpected ") + wire::typeName(message.type);
        return fail();
    }
}
