#pragma once

#include <cstdint>

namespace remoting::embedded {

// Why a session ended; handed to ExternalView::OnDisconnected.
enum RErrorCode : std::int32_t
{
    OK = 0, // the device ended the session in order
    PEER_IS_OFFLINE = 1,
    SESSION_REJECTED = 2,
    INCOMPATIBLE_PROTOCOL = 3,
    AUTHENTICATION_FAILED = 4,
    INVALID_ACCOUNT = 5,
    CHANNEL_CONNECTION_ERROR = 6,
    SIGNALING_ERROR = 7,
    SIGNALING_TIMEOUT = 8,
    HOST_OVERLOAD = 9,
    MAX_SESSION_LENGTH = 10,
    HOST_CONFIGURATION_ERROR = 11,
    UNKNOWN_ERROR = 12,
    ELEVATION_ERROR = 13,
    HOST_CERTIFICATE_ERROR = 14,
    HOST_REGISTRATION_ERROR = 15,
    END_SESSION = 100, // ended on this side by Disconnect
};

// How the session's media travel; handed to ExternalView::OnRouteChanged.
enum RRouteType : std::int32_t
{
    ROUTE_UNKNOWN = 0,
    ROUTE_DIRECT = 1,  // straight to the device
    ROUTE_STUN = 2,    // through an address found by a STUN server
    ROUTE_RELAYED = 3, // through a TURN relay
};

} // namespace remoting::embedded
