#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace remoting::embedded {

// Where and as whom a session connects. Texts are UTF-8.
struct ConnectionParams
{
    std::string server_host;
    std::int32_t port = 0;
    std::string password;
    std::string label; // free text the device side records with the session
    std::int32_t mode = 0;
    std::string own_jid;
    std::string peer_jid; // the device, with its resource
    std::int32_t flags = 0;
    std::vector<std::string> ice_servers; // "stun://host:port", "turn://user:password@host:port"
    std::int32_t network_flags = 0;
    std::string token; // the device's session token
};

// Encoding options. An unset pointer leaves that option as it is.
struct VideoControlParams
{
    std::shared_ptr<bool> video_enabled;
    std::shared_ptr<bool> lossless_quality;
    std::shared_ptr<bool> lossless_color;
};

// The video options a session starts with; applied only when `apply` is set.
struct InitialVideoParams
{
    bool apply = false;
    VideoControlParams params;
};

// An unset pointer leaves remote audio as it is.
struct AudioControlParams
{
    std::shared_ptr<bool> enabled;
};

// Clipboard text in either direction.
struct ClipboardEventParams
{
    std::uint32_t format = 0; // 0: UTF-8 text, the only format there is
    std::string text;         // UTF-8
};

} // namespace remoting::embedded
