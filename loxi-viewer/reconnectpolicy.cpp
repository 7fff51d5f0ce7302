#include "loxi-viewer/reconnectpolicy.h"

namespace reconnectpolicy {

namespace {

constexpr int OK = 0;
constexpr int PEER_IS_OFFLINE = 1;

bool isRetryable(int error)
{
    switch (error) {
    case 1:  // peer is offline
    case 2:  // session rejected
    case 6:  // channel connection error
    case 7:  // signaling error
    case 8:  // signaling timeout
    case 9:  // host overload
    case 10: // max session length
        return true;
    default:
        return false;
    }
}

} // namespace

Outcome onDisconnected(int error, int attempts, bool wasConnected)
{
    // A connected session whose device dropped off: the page waits for it to
    // come back rather than calling it a failure.
    const int lastError = wasConnected && error == PEER_IS_OFFLINE ? OK : error;
    if (error == OK)
        return {lastError, true, Check::ReturnWait};
    if (isRetryable(error) && attempts < MAX_CONNECT_ATTEMPTS)
        return {lastError, false, Check::Retry};
    return {lastError, true, Check::None};
}

RetryAction onRetryCheck(bool closing, bool connected)
{
    if (closing)
        return RetryAction::ReportEnded;
    return connected ? RetryAction::Nothing : RetryAction::Reconnect;
}

bool returnWaitEnds(bool connected)
{
    return !connected;
}

} // namespace reconnectpolicy
