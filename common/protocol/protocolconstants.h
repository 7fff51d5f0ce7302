/*
 * Gathers the protocol's texts in one header so that senders and parsers spell every key, status,
 * reason and command the same way. Each is an inline const QString, so all translation units share
 * one object. The version texts at the end feed ProtocolVersion in protocolversion.cpp, which
 * parses them on first use.
 */
#pragma once

#include <QString>

// Vocabulary of the device protocol: JSON keys and status words carried in the
// body of loxi stanzas, and the command names of their "command" attribute.
namespace protocol {

// Version texts take the "major.minor" form that ProtocolVersion parses.
inline const QString LOXI_PROTOCOL_VER = QStringLiteral("loxi_protocol_ver");
inline const QString FENN_PROTOCOL_VER = QStringLiteral("fenn_protocol_ver");
inline const QString CONN_TYPE = QStringLiteral("conn_type");
inline const QString FEATURES = QStringLiteral("features");
inline const QString FENN = QStringLiteral("fenn");
inline const QString QEL = QStringLiteral("qel");
inline const QString MORVA_USER = QStringLiteral("morva_user");
inline const QString LOXI_STATUS = QStringLiteral("loxi_status");
inline const QString SESSION_KEY = QStringLiteral("session_key");
inline const QString TIMEOUT = QStringLiteral("timeout");
inline const QString STATUS_REASON = QStringLiteral("status_reason");
inline const QString LOXI_TOKEN = QStringLiteral("loxi_token");
inline const QString LOXI_TOKENS = QStringLiteral("loxi_tokens");
// Default-constructed, so it is a null QString.
inline const QString EMPTY;
// QString comparison is case-sensitive, so a text such as "OK" would not equal STATUS_OK.
inline const QString STATUS_OK = QStringLiteral("ok");
inline const QString STATUS_APPROVING = QStringLiteral("approving");
inline const QString STATUS_BUSY = QStringLiteral("busy");
inline const QString STATUS_ERROR = QStringLiteral("error");
inline const QString STATUS_READY = QStringLiteral("ready");
inline const QString STATUS_START = QStringLiteral("start");
inline const QString STATUS_RESTART = QStringLiteral("restart");
inline const QString STATUS_DENIED = QStringLiteral("denied");
inline const QString ACTION = QStringLiteral("action");
inline const QString ACTION_APPROVAL_CANCEL = QStringLiteral("approval_cancel");
inline const QString KEY_CODE = QStringLiteral("key_code");
inline const QString REASON_BY_USER = QStringLiteral("by_user");
inline const QString REASON_BY_TIMEOUT = QStringLiteral("by_timeout");
inline const QString REASON_BY_RULES = QStringLiteral("by_rules");
inline const QString ACTION_RESULT = QStringLiteral("action_result");
// Holds the same text as KEY_CODE, so either constant matches the same key.
inline const QString ACTION_KEY_CODE = QStringLiteral("key_code");
inline const QString RESULT_CANCELLED = QStringLiteral("cancelled");
inline const QString COMMAND = QStringLiteral("command");
inline const QString AUTH = QStringLiteral("auth");
inline const QString DIR = QStringLiteral("dir");
inline const QString GET_ROOTS = QStringLiteral("get_roots");
inline const QString GET_FILES = QStringLiteral("get_files");
inline const QString TYPE = QStringLiteral("type");
inline const QString IP = QStringLiteral("ip");
inline const QString PORT = QStringLiteral("port");
inline const QString USER = QStringLiteral("user");
inline const QString PASSWORD = QStringLiteral("password");
inline const QString TURN = QStringLiteral("turn");
inline const QString STUN = QStringLiteral("stun");

inline const QString CMD_CHECK_POINT = QStringLiteral("check_point");
inline const QString CMD_START_LOXI = QStringLiteral("start_loxi");
inline const QString CMD_ACTION_LOXI = QStringLiteral("action_loxi");
// Same text as the LOXI_STATUS key above, so one string serves as both a command name and a JSON
// key.
inline const QString CMD_LOXI_STATUS = QStringLiteral("loxi_status");
inline const QString CMD_HOST_INFO = QStringLiteral("host_info");
inline const QString CMD_SERVER_EVENT = QStringLiteral("server_event");
inline const QString CMD_SETTINGS_EVENT = QStringLiteral("settings_event");
inline const QString CMD_LOG_EVENT = QStringLiteral("log_event");
inline const QString CMD_SONAR_PING = QStringLiteral("sonar_ping");
inline const QString CMD_SONAR_ECHO = QStringLiteral("sonar_echo");
inline const QString CMD_FILE_TRANSFER = QStringLiteral("file_transfer");
inline const QString CMD_CHECK_TURN = QStringLiteral("check_turn");

// Protocol versions: what a silent peer is assumed to speak, and what we speak.
inline const QString LOXI_PROTOCOL_VERSION_ASSUMED = QStringLiteral("0.0");
// Parsed once by loxiProtocolVersion, and checkLoxiProtocolCompatibility measures peers against
// it. Raising the major part here makes every peer with a lower major part Outdated.
inline const QString LOXI_PROTOCOL_VERSION_OWN = QStringLiteral("1.0");
// The viewer protocol's assumed and own versions are both "0.0", so a silent peer counts as
// speaking this program's version.
inline const QString FENN_PROTOCOL_VERSION_ASSUMED = QStringLiteral("0.0");
inline const QString FENN_PROTOCOL_VERSION_OWN = QStringLiteral("0.0");

} // namespace protocol
