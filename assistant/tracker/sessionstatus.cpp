/*
 * Describes the session status machine as tables: a name for each status, the changes allowed
 * between statuses with the text each one shows, and the texts for disconnect reason codes.
 * Callers ask whether a change is allowed and what to show for it. One table serves the session's
 * own view and another the authentication view, and each lookup is a linear scan of a small
 * constant array.
 */
#include "assistant/tracker/sessionstatus.h"

#include <QLatin1String>

#include <array>

namespace sessionstatus {

namespace {

struct Change
{
    int from;
    int to;
    const char* text; // nullptr: allowed without a text
};

// Indexed by status value, so its order must follow the status numbering; name() turns any value
// outside its 19 entries into "?".
constexpr std::array<const char*, 19> NAMES{
    "Undefined",
    "Offline",
    "AuthWaitingForApproval",
    "AuthAllowed",
    "AuthAllowedByRules",
    "AuthAllowedByTimeout",
    "AuthApprovalCanceled",
    "AuthDenied",
    "AuthDeniedByTimeout",
    "AuthDeviceBusy",
    "StatusStarting",
    "StatusAuthenticating",
    "StatusAuthenticated",
    "StatusConnecting",
    "StatusConnected",
    "StatusDisconnected",
    "StatusAbortedByUser",
    "StatusFinished",
    "Error",
};

// A pair absent from this table is a change that sessionText reports as not allowed, and a listed
// pair with a null text is allowed but shows nothing. Disconnected to Disconnected is listed, so a
// repeated disconnect is accepted and shown again.
constexpr Change SESSION_CHANGES[] = {
    {Undefined, Offline, nullptr},
    {Offline, StatusStarting, "Starting"},
    {StatusStarting, StatusAuthenticating, "Authenticating"},
    {StatusStarting, Error, "Error"},
    {StatusAuthenticating, Error, "Error"},
    {StatusAuthenticating, AuthDeviceBusy, "Error"},
    {StatusAuthenticating, AuthDenied, "Denied"},
    {StatusAuthenticating, AuthAllowed, "Authenticated"},
    {StatusAuthenticating, StatusFinished, "Finished"},
    {StatusAuthenticating, AuthWaitingForApproval, nullptr},
    {AuthWaitingForApproval, AuthAllowed, "Authenticated"},
    {AuthWaitingForApproval, AuthAllowedByRules, "Authenticated"},
    {AuthWaitingForApproval, AuthAllowedByTimeout, "Authenticated"},
    {AuthWaitingForApproval, AuthApprovalCanceled, "Denied"},
    {AuthWaitingForApproval, AuthDenied, "Denied"},
    {AuthWaitingForApproval, AuthDeniedByTimeout, "Denied"},
    {AuthWaitingForApproval, AuthDeviceBusy, "Error"},
    {AuthWaitingForApproval, Error, "Error"},
    {AuthAllowed, StatusConnecting, "Connecting"},
    {AuthAllowedByRules, StatusConnecting, "Connecting"},
    {AuthAllowedByTimeout, StatusConnecting, "Connecting"},
    {StatusConnecting, StatusConnected, "Connected"},
    {StatusConnecting, Error, "Error"},
    {StatusConnecting, StatusFinished, "Finished"},
    {StatusConnecting, StatusDisconnected, nullptr},
    {StatusConnected, StatusAbortedByUser, "Aborted By User"},
    {StatusConnected, StatusDisconnected, "Disconnected"},
    {StatusConnected, StatusFinished, "Finished"},
    {StatusConnected, AuthDenied, "Denied"},
    {StatusAbortedByUser, StatusDisconnected, nullptr},
    {StatusFinished, StatusDisconnected, nullptr},
    {StatusDisconnected, StatusConnecting, "Connecting"},
    {StatusDisconnected, StatusDisconnected, "Disconnected"},
};

// Covers only changes out of StatusAuthenticating and AuthWaitingForApproval, with texts that say
// who decided. For StatusAuthenticating to AuthWaitingForApproval, sessionText gives an empty
// string while authText gives "Waiting approval". StatusAuthenticating to StatusFinished is
// allowed silently here.
constexpr Change AUTH_CHANGES[] = {
    {StatusAuthenticating, AuthAllowed, "Allowed By Rules"},
    {StatusAuthenticating, AuthDenied, "Denied By Rules"},
    {StatusAuthenticating, Error, "Error"},
    {StatusAuthenticating, AuthDeviceBusy, "Device Busy"},
    {StatusAuthenticating, AuthWaitingForApproval, "Waiting approval"},
    {StatusAuthenticating, StatusFinished, nullptr},
    {AuthWaitingForApproval, AuthAllowed, "Allowed By User"},
    {AuthWaitingForApproval, AuthAllowedByRules, "Allowed By Rules"},
    {AuthWaitingForApproval, AuthAllowedByTimeout, "Allowed By Timeout"},
    {AuthWaitingForApproval, AuthApprovalCanceled, "Approval Canceled"},
    {AuthWaitingForApproval, AuthDenied, "Denied By User"},
    {AuthWaitingForApproval, AuthDeniedByTimeout, "Denied By Timeout"},
    {AuthWaitingForApproval, AuthDeviceBusy, "Device Busy"},
    {AuthWaitingForApproval, Error, "Error"},
};

struct Reason
{
    const char* shortText;
    const char* longText;
};

// Indexed by disconnect reason code, 0 to 15; each entry has a short text and a longer one.
constexpr std::array<Reason, 16> REASONS{{
    {"waiting for remote device", "Connection is ready. Device is waiting for remote device's response"},
    {"peer is offline", "Remote device service is offline"},
    {"session rejected", "Remote device service rejected incoming session"},
    {"incompatible protocol", "An error occurred in session initiation protocol"},
    {"authentication failed", "Authentication failed due to invalid parameters"},
    {"invalid account", "Remote device service rejected incoming session due to security policies"},
    {"channel connection error", "A channel error occurred during data transfer"},
    {"signaling error", "A signaling server error occurred during session"},
    {"signaling timeout", "A signaling server error occurred during connection"},
    {"host overload", "Remote device service rejected incoming session due to overload"},
    {"max session length", "Remote session is expired"},
    {"host configuration error", "Remote device configuration error occurred"},
    {"unknown error", "An unexpected error occurred"},
    {"elevation error", "Failed to send message to elevated host"},
    {"host certificate error", "Failed to generate host certificate"},
    {"host registration error", "Signaling protocol error occurred"},
}};

// The one code outside the table's range that still has texts.
constexpr int ABORTED_BY_USER_CODE = 100;
constexpr Reason ABORTED_BY_USER{"aborted by user", "Connection is ended by remote device"};

template <std::size_t N> std::optional<QString> find(const Change (&changes)[N], int from, int to)
{
    // First match wins: nullopt means the pair is not listed, and an empty QString means it is
    // listed without a text.
    for (const Change& change : changes) {
        if (change.from == from && change.to == to)
            return change.text ? QString::fromLatin1(change.text) : QString();
    }
    return std::nullopt;
}

const Reason* reason(int code)
{
    // Code 100 is checked first. Codes 0 to 15 index the table, and any other code, negative ones
    // included, gives nullptr, which both text functions turn into an empty string. For example,
    // code 9 gives "host overload" and code 16 gives nothing.
    if (code == ABORTED_BY_USER_CODE)
        return &ABORTED_BY_USER;
    if (code >= 0 && code < int(REASONS.size()))
        return &REASONS[std::size_t(code)];
    return nullptr;
}

} // namespace

QString name(int status)
{
    if (status < 0 || status >= int(NAMES.size()))
        return QStringLiteral("?");
    return QString::fromLatin1(NAMES[std::size_t(status)]);
}

bool isFailure(int status)
{
    // Only these five outcomes count as failures; StatusFinished, StatusDisconnected and
    // StatusAbortedByUser do not.
    switch (status) {
    case AuthApprovalCanceled:
    case AuthDenied:
    case AuthDeniedByTimeout:
    case AuthDeviceBusy:
    case Error:
        return true;
    default:
        return false;
    }
}

// An empty result is an allowed change with nothing to show, so callers must test has_value before
// using the text.
std::optional<QString> sessionText(int from, int to)
{
    return find(SESSION_CHANGES, from, to);
}

std::optional<QString> authText(int from, int to)
{
    return find(AUTH_CHANGES, from, to);
}

QString shortDisconnectReason(int code)
{
    const Reason* found = reason(code);
    return found ? QString::fromLatin1(found->shortText) : QString();
}

QString longDisconnectReason(int code)
{
    const Reason* found = reason(code);
    return found ? QString::fromLatin1(found->longText) : QString();
}

} // namespace sessionstatus
