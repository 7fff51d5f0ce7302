#pragma once

#include "platform/instance/frame.h"

#include <chrono>

namespace platform::instance {

enum class SendResult
{
    Handled,          // acknowledged, the receiver handled the frame
    NotHandled,       // acknowledged, the receiver did not know the frame
    NoListener,       // nobody accepted a connection in time
    NoAcknowledgement // sent, but no acknowledgement in time: it may still be handled later
};

struct SendTimeouts
{
    // How long to keep trying to connect: the receiver may hold its lock and
    // still be starting up.
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds acknowledge{5000};
};

// Sends one frame to the server at <socketPath> and waits for its
// acknowledgement. Blocks the calling thread for at most the two time-outs.
SendResult sendFrame(const QString& socketPath, const Frame& frame, const SendTimeouts& timeouts = {});

} // namespace platform::instance
