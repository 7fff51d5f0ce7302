#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// Product identity and the fixed vocabularies both programs are built with.
// Inline constants: one object per program, built on first use of the header's
// translation unit set, with no order dependency between translation units.

inline const QString COMPANY_NAME = QStringLiteral("TARVEX");
inline const QString PRODUCT_NAME = QStringLiteral("TARVEX Remote Control");
inline const QString PRODUCT_VERSION = QStringLiteral("6.21.14273.18080");
inline const QString CONTROLLER_NAME = QStringLiteral("Kestrane");
inline const QString VIEWER_NAME = QStringLiteral("Ombrel");
inline const QString FENN_VIEWER_NAME = QStringLiteral("FennViewer");
inline const QString APP_USER_MODEL_ID = COMPANY_NAME + QLatin1Char('.') + CONTROLLER_NAME;

// Environments and locations: the index is stored and compared, so the order is fixed.
inline const QString ENVIRONMENT_TEST = QStringLiteral("TEST");
inline const QString ENVIRONMENT_STAGING = QStringLiteral("STAGING");
inline const QString ENVIRONMENT_PREVIEW = QStringLiteral("PREVIEW");
inline const QString ENVIRONMENT_PRODUCTION = QStringLiteral("PRODUCTION");
inline const QStringList ENVIRONMENT_NAMES = {ENVIRONMENT_TEST, ENVIRONMENT_STAGING, ENVIRONMENT_PREVIEW,
                                              ENVIRONMENT_PRODUCTION};

inline const QString LOCATION_EUC1 = QStringLiteral("EUC1");
inline const QString LOCATION_US1 = QStringLiteral("US1");
inline const QString LOCATION_ONPREMISE = QStringLiteral("ONPREMISE");
inline const QStringList LOCATION_NAMES = {LOCATION_EUC1, LOCATION_US1, LOCATION_ONPREMISE};

// Words one controller instance passes to another; the index travels, not the text.
inline const QStringList SINGLE_INSTANCE_COMMANDS = {
    QStringLiteral("exit"),           QStringLiteral("activate"),        QStringLiteral("new_instance"),
    QStringLiteral("removed"),        QStringLiteral("updatedun"),       QStringLiteral("quickratingscan"),
    QStringLiteral("fullratingscan"), QStringLiteral("reboot"),          QStringLiteral("start_fennviewer")};
inline const QString WINDOW_MESSAGE_NAME = QStringLiteral("TarvexWardenWinMessage");

// Tray menu texts. Looked up when first used at start-up, before a translator is
// installed, so they keep their source text unless a translation is loaded first.
inline const QString ACTION_SHOW = QCoreApplication::translate("QMainWindow", "Show", "action name");
inline const QString ACTION_EXIT = QCoreApplication::translate("QMainWindow", "Exit", "action name");
inline const QString ACTION_ABOUT = QCoreApplication::translate("QMainWindow", "About", "action name");

// Log file names: each program picks its own.
inline const QString CONTROLLER_LOG_FILE_NAME = QStringLiteral("Kestrane.log");
inline const QString VIEWER_LOG_FILE_NAME = QStringLiteral("Ombrel.log");
inline const QString VIEWER_REMOTING_LOG_FILE_NAME = QStringLiteral("Ombrel.remoting.log");

// The API key the controller's plug-in log events carry ("rd-api-key"); the
// same for every installation of the product.
inline const QString RMM_DEFAULT_TOKEN = QStringLiteral("Wq7TnR2vXa9LmK4pZc8YhB3sDf6GjE1uNo5VtI0rPw4=");

inline const QString PING_ID_PREFIX = QStringLiteral("ping_");

// Names under which the presence shared-pointer types travel in queued signals.
inline constexpr const char QEL_PRESENCE_INFO_LIST_PTR_TYPE[] = "QelPresenceInfoListPtr";
inline constexpr const char QEL_PRESENCE_INFO_SET_PTR_TYPE[] = "QelPresenceInfoSetPtr";
