/*
 * Implements the process-wide embedded client. GetInstance creates one vantrix::Client on demand
 * under a global mutex, and that client owns at most one Session behind its own mutex. Connect
 * replaces a finished session with a freshly started one. Each control and input call encodes one
 * wire message into a byte vector and hands it to send, which queues it on the live session or
 * drops it. Disconnect and the destructor stop the session, and the destructor also clears the
 * global instance pointer.
 */
#include "client.h"

#include "log.h"
#include "options.h"

namespace remoting::embedded {

namespace {

// Guards g_instance against concurrent GetInstance calls and the reset in the destructor.
std::mutex g_instanceMutex;
EmbeddedClient* g_instance = nullptr;

} // namespace

// The first call creates the client, and later calls return that same object. Once it is
// destroyed, the next call makes a new one.
EmbeddedClient* EmbeddedClient::GetInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance)
        g_instance = new vantrix::Client;
    return g_instance;
}

} // namespace remoting::embedded

using namespace remoting::embedded;

namespace vantrix {

Client::~Client()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_session) {
            m_session->stop();
            if (m_session->onWorkerThread()) {
                // Joining from its own thread would never return; the session
                // still ends, but may call back after this client is gone.
                logLine(Log::Error, "client deleted from its own callback: the session is left to end alone");
                m_session.release();
            } else {
                // Destroying the session joins its worker thread, so this waits for the session to
                // end. That happens under m_mutex, so a concurrent send or Connect blocks until
                // then.
                m_session.reset();
            }
        }
    }
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // Cleared only when this object is the registered instance, so deleting a client that
    // GetInstance did not hand out leaves the singleton alone.
    if (g_instance == this)
        g_instance = nullptr;
}

bool Client::Connect(const ConnectionParams& params, const InitialVideoParams& video, ExternalView* view)
{
    // Checked before locking, so a null view fails without touching the current session.
    if (!view) {
        logLine(Log::Warning, "Connect without a view");
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // A finished session is replaced, but a running one makes Connect fail rather than being
    // stopped. Callers must Disconnect and wait for OnDisconnected first.
    if (m_session) {
        if (!m_session->finished()) {
            logLine(Log::Warning, "Connect while a session is still running");
            return false;
        }
        // Resetting here would join the worker thread from itself, so a reconnect must come from
        // outside the ending session's callbacks.
        if (m_session->onWorkerThread()) {
            logLine(Log::Warning, "Connect from a callback of the session that is ending");
            return false;
        }
        m_session.reset();
    }
    logLine(Log::Info, "connecting to " + params.peer_jid + " through " + params.server_host + ":" +
                           std::to_string(params.port));
    auto session = std::make_unique<Session>(params, video, view);
    // The new session is kept only once its thread has started. On failure m_session stays empty
    // and the local unique_ptr frees the session.
    if (!session->start())
        return false;
    m_session = std::move(session);
    return true;
}

void Client::Disconnect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only asks the session to stop. The worker then says goodbye and reports OnDisconnected, and
    // m_session stays in place until the next Connect or the destructor.
    if (m_session && !m_session->finished())
        m_session->stop();
}

void Client::send(std::vector<std::uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A finished session no longer reads its queue, so messages are dropped here instead of piling
    // up.
    if (!m_session || m_session->finished()) {
        logLine(Log::Debug, "no session: message dropped");
        return;
    }
    m_session->send(std::move(bytes));
}

void Client::SetVideoControl(const VideoControlParams& params)
{
    std::vector<std::uint8_t> bytes;
    // Uses the same order as the three video options in the Hello the session builds. Each null
    // shared_ptr becomes Option::Unset.
    const wire::Option options[3] = {toOption(params.video_enabled), toOption(params.lossless_quality),
                                     toOption(params.lossless_color)};
    wire::Writer(bytes).videoControl(options);
    send(std::move(bytes));
}

void Client::SetAudioControl(const AudioControlParams& params)
{
    std::vector<std::uint8_t> bytes;
    wire::Writer(bytes).audioControl(toOption(params.enabled));
    send(std::move(bytes));
}

void Client::SendMouseEvent(std::int32_t x, std::int32_t y, std::int32_t wheel_x, std::int32_t wheel_y,
                            std::int32_t button, bool pressed)
{
    std::vector<std::uint8_t> bytes;
    wire::Writer(bytes).mouse({x, y, wheel_x, wheel_y, button, pressed});
    send(std::move(bytes));
}

void Client::SendKeyEvent(std::uint16_t key_code, bool pressed)
{
    std::vector<std::uint8_t> bytes;
    wire::Writer(bytes).key(key_code, pressed);
    send(std::move(bytes));
}

void Client::SendSpecialKey(std::uint32_t key, bool pressed)
{
    std::vector<std::uint8_t> bytes;
    wire::Writer(bytes).specialKey(key, pressed);
    send(std::move(bytes));
}

void Client::SendCtrlAltDel()
{
    std::vector<std::uint8_t> bytes;
    wire::Writer(bytes).empty(wire::Type::CtrlAltDel);
    send(std::move(bytes));
}

void Client::LockSession()
{
    std::vector<std::uint8_t> bytes;
    wire::Writer(bytes).empty(wire::Type::LockSession);
    send(std::move(bytes));
}

void Client::SendClipboardEvent(const ClipboardEventParams& params)
{
    // Refused before encoding, so text over wire::kMaxText never reaches the session queue.
    if (params.text.size() > wire::kMaxText) {
        logLine(Log::Warning, "clipboard text of " + std::to_string(params.text.size()) +
                                  " bytes is over the limit: not sent");
        return;
    }
    std::vector<std::uint8_t> bytes;
    wire::Writer(bytes).clipboard({params.format, params.text});
    send(std::move(bytes));
}

void Client::SelectScreen(std::int32_t screen)
{
    std::vector<std::uint8_t> bytes;
    wire::Writer(bytes).selectScreen(screen);
    send(std::move(bytes));
}

} // namespace vantrix
