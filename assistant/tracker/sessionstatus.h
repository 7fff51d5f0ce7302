#pragma once

#include <QString>

#include <optional>

namespace sessionstatus {

// Where a takeover session stands for telemetry. Stored as a plain int: a
// number outside the range still has to print.
enum SessionStatus : int
{
    Undefined = 0,
    Offline = 1,
    AuthWaitingForApproval = 2,
    AuthAllowed = 3,
    AuthAllowedByRules = 4,
    AuthAllowedByTimeout = 5,
    AuthApprovalCanceled = 6,
    AuthDenied = 7,
    AuthDeniedByTimeout = 8,
    AuthDeviceBusy = 9,
    StatusStarting = 10,
    StatusAuthenticating = 11,
    StatusAuthenticated = 12,
    StatusConnecting = 13,
    StatusConnected = 14,
    StatusDisconnected = 15,
    StatusAbortedByUser = 16,
    StatusFinished = 17,
    Error = 18,
};

// "Undefined" ... "Error"; "?" for any other number.
QString name(int status);

// The statuses that end a session's record.
bool isFailure(int status);

// The session-status text of an allowed change; an empty text for a change
// that is allowed but not worth an audit record; nothing for a refused one.
std::optional<QString> sessionText(int from, int to);
// The authentication text of a change that ends or moves the authentication.
std::optional<QString> authText(int from, int to);

// Texts of the error code a viewer reports with a lost connection; empty for
// an unknown code.
QString shortDisconnectReason(int code);
QString longDisconnectReason(int code);

} // namespace sessionstatus
