.pragma library
.import "AppSettings.js" as AppSettings
.import "EnvironmentData.js" as EnvironmentData
.import "Fn.js" as Fn
.import "Http.js" as HttpScript
.import "LoginHistory.js" as LoginHistory

// The console's shared library, imported by every component as App: the
// enumerations, the portal request functions, the objects main.qml hands over
// at start, the application state and the login history.

var Http = HttpScript;

var AuthMode = { Zelo: 1, Morva: 2 };
var AuthTypes = { SESSION_ID: 1, SSO_TOKEN: 2 };
var RESULT = { BAD: 0, SUCCESS: 1, ERROR: 2 };
var VALIDATE_STATUS = { NOT_VALID: 0, VALID: 1, UNDEFINED: 2 };
var ERROR_RESPONSE = {
    DEFAULT: 1, BAD_DATA: 2, EMPTY: 3, NO_CONNECTION: 4, CODE_500: 5, NOT_AUTHORIZED: 6, FORBIDDEN: 7, CODE_X: 8,
    OTP_REQUIRED: 9, OTP_CONF_REQUIRED: 10
};
var TAKEOVER_LINK = {
    STATUS_OK: 1, STATUS_OFFLINE: 2, STATUS_NOT_FOUND: 3, NOT_SUPPORTED: 4, OUT_OF_SCOPE: 5, FORBIDDEN_BY_AS: 6,
    DISABLED_BY_SERVER: 7
};
var OS_TYPE_ENUM = { ANDROID: 1, IOS: 2, WINDOWS: 3, OSX: 4 };
var EnumMessageType = { defaultType: 0, infoType: 1, warningType: 2, errorType: 3 };

// Handed over by main.qml before init().
var transport = null;
var debugMode = false;
var qmlLogEnabled = true;
var takeOverVncOnly = false;
var qelVersion = "";
var env = null;
var log = null;
var statistic = null;
var qtApi = null;
var api = null;
// The message tile (NotificationService).
var notifications = null;
var events = null;
var authenticator = null;
var user = null;
// Milliseconds since the epoch; tests put a clock of their own here.
var clock = function () { return Date.now(); };

var appState = {};
var loginHistory = LoginHistory.empty();
var credentialsNumberLimit = LoginHistory.DEFAULT_LIMIT;
var morvaPortalLimit = LoginHistory.DEFAULT_LIMIT;
// The login form's mode when no stored login fills it.
var startAuthMode = AuthMode.Zelo;

function setup(objects) {
    transport = objects.transport;
    debugMode = objects.debugMode === true;
    qmlLogEnabled = objects.qmlLogEnabled !== false;
    takeOverVncOnly = objects.takeOverVncOnly === true;
    qelVersion = objects.qelVersion || "";
    env = objects.env;
    log = objects.log;
    statistic = objects.statistic;
    qtApi = objects.qtApi;
    api = objects.api || null;
    notifications = objects.notifications || null;
    events = objects.events;
    authenticator = objects.authenticator;
    user = objects.user;
    if (objects.clock)
        clock = objects.clock;
}

// UI-debug mode outside production: the developer's menus and panels show.
function uiDebugMode() {
    return debugMode || (!!(log && log.uiDebug) && !(env && env.isProduction));
}

function init() {
    env.init();
    appState = readAppState();
    events.userLogined.connect(onUserLogined);
    restoreLogin();
    initLoginHistory();
}

function readAppState() {
    var state = Fn.parseJson(qtApi.getData(AppSettings.KEY_APP_STATE), {});
    return Fn.isPlainObject(state) ? state : {};
}

function restoreLogin() {
    var stored = qtApi.getAuthData();
    if (stored) {
        if (!env.hasChanged())
            authenticator.restoreAuthData(Fn.parseJson(stored, {}));
        return;
    }
    if (appState.lastAuthMode === AuthMode.Zelo || appState.lastAuthMode === AuthMode.Morva)
        startAuthMode = appState.lastAuthMode;
    else if (env.defaultLocationName === EnvironmentData.ONPREMISE)
        startAuthMode = AuthMode.Morva;
    else
        startAuthMode = AuthMode.Zelo;
    if (typeof appState.lastLocation === "string" && env.isKnownLocation(appState.lastLocation))
        env.locationName = appState.lastLocation;
}

function initLoginHistory() {
    credentialsNumberLimit = readLimit(AppSettings.KEY_CREDENTIALS_LIMIT);
    morvaPortalLimit = readLimit(AppSettings.KEY_MORVA_PORTAL_LIMIT);
    var history = LoginHistory.parse(qtApi.getData(AppSettings.KEY_LOGIN_HISTORY));
    if (history === null) {
        loginHistory = LoginHistory.empty();
        saveLoginHistory();
    } else {
        loginHistory = LoginHistory.filter(history, credentialsNumberLimit, morvaPortalLimit);
    }
}

function readLimit(key) {
    var stored = qtApi.getData(key);
    if (!LoginHistory.isStoredLimit(stored)) {
        qtApi.saveData(key, String(LoginHistory.DEFAULT_LIMIT));
        return LoginHistory.DEFAULT_LIMIT;
    }
    var limit = LoginHistory.limitOf(stored);
    if (String(limit) !== String(stored).trim())
        log.log("Stored", key, "is not a number; using", limit);
    return limit;
}

function saveLoginHistory() {
    qtApi.saveData(AppSettings.KEY_LOGIN_HISTORY, JSON.stringify(loginHistory));
}

function onUserLogined(login) {
    appState.lastAuthMode = login.authMode;
    appState.lastLocation = login.locationName;
    qtApi.saveData(AppSettings.KEY_APP_STATE, JSON.stringify(appState));
    loginHistory = LoginHistory.add(loginHistory, login, clock(), env.name, credentialsNumberLimit, morvaPortalLimit);
    events.historyChanged();
    saveLoginHistory();
}

// The history entries the login form offers.
function zeloHistory() {
    return LoginHistory.zeloList(loginHistory, env.name);
}

function morvaHistory() {
    return LoginHistory.morvaList(loginHistory, EnvironmentData.morvaDomains(env.locations));
}
