#pragma once

// A device's live status as the device list, the session flow and the console
// share it. Stored and passed as a plain int: the console sends numbers.
enum CurrentStatus : int
{
    StatusOffline = 0,
    StatusOnline = 1, // online, nobody signed in on the device
    StatusReady = 2,  // online with a user signed in: a takeover may start
    StatusConnecting = 3,
    StatusInSession = 4,
    StatusError = 5,
};

inline bool isOnlineStatus(int status)
{
    return status != StatusOffline;
}

// The status belongs to a session (being set up, running or failed), not to presence.
inline bool isSessionStatus(int status)
{
    return status >= StatusConnecting && status <= StatusError;
}
