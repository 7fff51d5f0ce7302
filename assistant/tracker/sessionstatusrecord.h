#pragma once

#include <QString>
#include <QtGlobal>

// What the status machine knows of one session. Times are milliseconds since
// the epoch, 0 while unset.
struct SessionStatusRecord
{
    int status = 0; // SessionStatus
    QString sessionStatusText;
    QString authStatusText;
    // Set when a lost connection is being connected again.
    bool reconnecting = false;
    // Entries into connecting since the last connection.
    int connectionAttempts = 0;
    qint64 authStart = 0;
    qint64 authEnd = 0;
    // The first connection; never moved by a reconnect.
    qint64 connectedAt = 0;
    qint64 disconnectedAt = 0;
    bool reportSent = false;
    bool abortedByUser = false;
    // Given with the last entry into disconnected.
    int errorCode = 0;
    int framesReceived = 0;
};
