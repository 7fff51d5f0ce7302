.pragma library

// Sizes, intervals and stored keys of the console, and the portal's addresses.

var LOGIN_SIZE = { width: 645, height: 545, minimumWidth: 645, minimumHeight: 545 };
var LIST_SIZE = { width: 464, height: 650, minimumWidth: 464, minimumHeight: 300 };

var NOTIFICATION_LIFETIME_MS = 10000;
var SESSION_REFRESH_MS = (0 * 60 + 20) * 60 * 1000;

var KEY_ENV = "ENV";
var KEY_APP_STATE = "AppState";
var KEY_LOGIN_HISTORY = "loginHistory";
var KEY_CREDENTIALS_LIMIT = "credentialsNumberLimit";
var KEY_MORVA_PORTAL_LIMIT = "morvaPortalLimit";
var KEY_AUTH_DATA = "AuthData";

var UI_DEBUG_SHORTCUT = "Ctrl+D,Ctrl+M,Ctrl+U";

var API_PATH = "/api/rest/v1/";

var URLHelper = {
    // The portal host of a user or identity: company sub-domain and Morva domain.
    portalHost: function (user) {
        return user.companySubDomain + "." + user.morvaDomain;
    },
    portalBase: function (user) {
        return "https://" + URLHelper.portalHost(user);
    },
    // An API address on that portal; query is an object of items.
    portalApi: function (user, path, query) {
        return URLHelper.portalBase(user) + API_PATH + path + URLHelper.queryText(query);
    },
    queryText: function (query) {
        var items = [];
        for (var name in query) {
            if (Object.prototype.hasOwnProperty.call(query, name))
                items.push(encodeURIComponent(name) + "=" + encodeURIComponent(String(query[name])));
        }
        return items.length === 0 ? "" : "?" + items.join("&");
    }
};
