.pragma library

// Addresses of the portals.

var API_PATH = "/api/rest/v1/";

var URLHelper = {
    // The signed-in user's portal host: company sub-domain and Morva domain.
    portalHost: function (user) {
        return user.companySubDomain + "." + user.morvaDomain;
    },
    portalBase: function (user) {
        return "https://" + URLHelper.portalHost(user);
    },
    // An API address on the user's portal; query is an object of items.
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
