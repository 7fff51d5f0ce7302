/*
 * Maps the remoting library's disconnection reason codes to a fixed name and a translatable user
 * text through one table. Both lookups scan the table and return an empty string for any code it
 * lacks.
 */
#include "loxi-viewer/remoteviewtypes.h"

#include <QCoreApplication>

namespace {

struct ReasonEntry
{
    int value;
    const char* name;
    const char* text;
};

// The texts are only marked for translation here, under the RspViewWidget context. remoteErrorText
// translates them with the same context, so the two strings must match. Codes 16 to 99 have no
// entry.
constexpr ReasonEntry REASONS[] = {
    {0, "OK", QT_TRANSLATE_NOOP("RspViewWidget", "Waiting for remote device...")},
    {1, "PEER_IS_OFFLINE", QT_TRANSLATE_NOOP("RspViewWidget", "Disconnected (peer is offline)")},
    {2, "SESSION_REJECTED", QT_TRANSLATE_NOOP("RspViewWidget", "Disconnected (session rejected)")},
    {3, "INCOMPATIBLE_PROTOCOL", QT_TRANSLATE_NOOP("RspViewWidget", "Disconnected (incompatible protocol)")},
    {4, "AUTHENTICATION_FAILED", QT_TRANSLATE_NOOP("RspViewWidget", "Disconnected (authentication failed)")},
    {5, "INVALID_ACCOUNT", QT_TRANSLATE_NOOP("RspViewWidget", "Disconnected (invalid account)")},
    {6, "CHANNEL_CONNECTION_ERROR",
     QT_TRANSLATE_NOOP("RspViewWidget", "Disconnected (channel connection error)")},
    {7, "SIGNALING_ERROR", QT_TRANSLATE_NOOP("RspViewWidget", "Disconnected (signaling error)")},
    {8, "SIGNALING_TIMEOUT", QT_TRANSLATE_NOOP("RspViewWidget", "Disconnected (signaling timeout)")},
    {9, "HOST_OVERLOAD", QT_TRANSLATE_NOOP("RspViewWidget", "Disconnected (host overload)")},
    {10, "MAX_SESSION_LENGTH", QT_TRANSLATE_NOOP("RspViewWidget", "Disconnected (max session length)")},
    {11, "HOST_CONFIGURATION_ERROR",
     QT_TRANSLATE_NOOP("RspViewWidget", "Disconnected (host configuration error)")},
    {12, "UNKNOWN_ERROR", QT_TRANSLATE_NOOP("RspViewWidget", "Disconnected (unknwon error)")},
    {13, "ELEVATION_ERROR", QT_TRANSLATE_NOOP("RspViewWidget", "Disconnected (elevation error)")},
    {14, "HOST_CERTIFICATE_ERROR",
     QT_TRANSLATE_NOOP("RspViewWidget", "Disconnected (host certificate error)")},
    {15, "HOST_REGISTRATION_ERROR",
     QT_TRANSLATE_NOOP("RspViewWidget", "Disconnected (host registration error)")},
    {100, "END_SESSION", QT_TRANSLATE_NOOP("RspViewWidget", "Disconnected (aborted by user)")},
};

// A linear search that returns the first entry with the value, so a duplicated value would hide
// later entries.
const ReasonEntry* reason(int error)
{
    for (const ReasonEntry& entry : REASONS) {
        if (entry.value == error)
            return &entry;
    }
    return nullptr;
}

} // namespace

QString remoteErrorName(int error)
{
    const ReasonEntry* entry = reason(error);
    // An unknown code, such as 50, gives an empty QString rather than a number.
    return entry ? QString::fromLatin1(entry->name) : QString();
}

QString remoteErrorText(int error)
{
    const ReasonEntry* entry = reason(error);
    // The text is translated on every call, so it uses whichever translators are installed at that
    // moment.
    return entry ? QCoreApplication::translate("RspViewWidget", entry->text) : QString();
}
