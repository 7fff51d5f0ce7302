#pragma once

#include <chrono>

// What the view does when the remoting library reports a disconnection, and
// when its later checks fire: retry, wait, or tell the window it is over.
namespace reconnectpolicy {

using namespace std::chrono_literals;

// Connect calls since the last success beyond which nothing is retried.
inline constexpr int MAX_CONNECT_ATTEMPTS = 15;
// Before a retry (check 2).
inline constexpr std::chrono::milliseconds RETRY_DELAY = 2000ms;
// After an orderly end by the device, how long it may take to come back (check 1).
inline constexpr std::chrono::milliseconds RETURN_WAIT = 40000ms;
// How long a connection must last before it counts as a good one and the
// count of attempts starts afresh: a device that accepts and then fails at
// once must still reach MAX_CONNECT_ATTEMPTS.
inline constexpr std::chrono::milliseconds LASTING_CONNECTION = 10000ms;

// The session ended, as a user sees it.
inline constexpr int END_SESSION = 100;
// A retry that could not even start.
inline constexpr int UNKNOWN_ERROR = 12;

enum class Check
{
    None,
    ReturnWait, // check 1
    Retry,      // check 2
};

struct Outcome
{
    int lastError;
    // Tell the window now that the session is over (or cannot go on).
    bool reportEnded;
    Check check;

    bool operator==(const Outcome& other) const
    {
        return lastError == other.lastError && reportEnded == other.reportEnded && check == other.check;
    }
};

// A disconnection with this reason after `attempts` Connect calls since the
// last lasting connection; `wasConnected`: the device accepted the latest one.
Outcome onDisconnected(int error, int attempts, bool wasConnected);

enum class RetryAction
{
    Nothing,
    Reconnect,
    ReportEnded,
};

// Check 2 fires: a closing view ends, a view still disconnected connects again.
RetryAction onRetryCheck(bool closing, bool connected);

// Check 1 fires: still disconnected means the session is over (END_SESSION).
bool returnWaitEnds(bool connected);

} // namespace reconnectpolicy
