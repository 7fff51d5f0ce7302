#pragma once

#include <QString>

// Command words of the controller-viewer channel, in their declaration order.
inline const QString IPC_START = QStringLiteral("START");
inline const QString IPC_DEVICE_INFO = QStringLiteral("DEVICE_INFO");
inline const QString IPC_BRING_WINDOW_TO_TOP = QStringLiteral("BRING_WINDOW_TO_TOP");
inline const QString IPC_SHOW = QStringLiteral("SHOW");
inline const QString IPC_CLOSE = QStringLiteral("CLOSE");
inline const QString IPC_AUTH = QStringLiteral("AUTH");
inline const QString IPC_FENN_AUTH_FAILED = QStringLiteral("FENN_AUTH_FAILED");
inline const QString IPC_FENN_AUTH_SUCCEEDED = QStringLiteral("FENN_AUTH_SUCCEEDED");
inline const QString IPC_STATUS = QStringLiteral("STATUS");
inline const QString IPC_SHOW_ABOUT_DIALOG = QStringLiteral("SHOW_ABOUT_DIALOG");
inline const QString IPC_MORVAUSER = QStringLiteral("MORVAUSER");
inline const QString IPC_APPROVAL_WAIT = QStringLiteral("APPROVAL_WAIT");
inline const QString IPC_APPROVAL_DENY = QStringLiteral("APPROVAL_DENY");
inline const QString IPC_APPROVAL_DENY_BY_TIMEOUT = QStringLiteral("APPROVAL_DENY_BY_TIMEOUT");
inline const QString IPC_APPROVAL_CANCEL = QStringLiteral("APPROVAL_CANCEL");
inline const QString IPC_ABOUT_TO_CLOSE = QStringLiteral("ABOUT_TO_CLOSE");
inline const QString IPC_CONNECT = QStringLiteral("CONNECT");
inline const QString IPC_RECONNECT = QStringLiteral("RECONNECT");
inline const QString IPC_LOG_SENTREL = QStringLiteral("LOG_SENTREL");
inline const QString IPC_LOG_AUDIT = QStringLiteral("LOG_AUDIT");
inline const QString IPC_LOG_RMM = QStringLiteral("LOG_RMM");

// The channel's fixed endpoint. KESTRANE_IPC_PORT, read once, moves the port
// so that tests can run side by side; the product never sets it.
inline constexpr quint16 IPC_DEFAULT_PORT = 21285;
inline constexpr const char IPC_PORT_ENVIRONMENT_VARIABLE[] = "KESTRANE_IPC_PORT";
