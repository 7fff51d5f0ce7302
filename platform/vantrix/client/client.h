/*
 * Declares the concrete EmbeddedClient that GetInstance hands out. Every control and input call
 * becomes one encoded message for the current Session, while Connect and Disconnect manage that
 * session's lifetime. Each member that touches m_session takes m_mutex, so calls from several
 * threads are serialized.
 */
#pragma once

#include "remoting/embeddedclient.h"
#include "session.h"

#include <memory>
#include <mutex>

namespace vantrix {

// The process-wide client: at most one session at a time.
class Client final : public remoting::embedded::EmbeddedClient
{
public:
    Client() = default;
    ~Client() override;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connect(const remoting::embedded::ConnectionParams& params,
                 const remoting::embedded::InitialVideoParams& video,
                 remoting::embedded::ExternalView* view) override;
    void Disconnect() override;
    void SetVideoControl(const remoting::embedded::VideoControlParams& params) override;
    void SetAudioControl(const remoting::embedded::AudioControlParams& params) override;
    void SendMouseEvent(std::int32_t x, std::int32_t y, std::int32_t wheel_x, std::int32_t wheel_y,
                        std::int32_t button, bool pressed) override;
    void SendKeyEvent(std::uint16_t key_code, bool pressed) override;
    void SendSpecialKey(std::uint32_t key, bool pressed) override;
    void SendCtrlAltDel() override;
    void LockSession() override;
    void SendClipboardEvent(const remoting::embedded::ClipboardEventParams& params) override;
    void SelectScreen(std::int32_t screen) override;

private:
    // Common path of every message-sending method: under m_mutex it queues the bytes on a live
    // session or drops them.
    void send(std::vector<std::uint8_t> bytes);

    // Serializes Connect, Disconnect, send and the destructor over m_session.
    std::mutex m_mutex;
    // Null before the first Connect. After a session ends it stays here, finished, until replaced
    // or destroyed.
    std::unique_ptr<Session> m_session;
};

} // namespace vantrix
