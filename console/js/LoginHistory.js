.pragma library
.import "Fn.js" as Fn

// The login history: the last logins of each portal kind, kept so the login
// form can offer them. Pure functions over plain objects; the caller passes
// the time and stores the result.

var VERSION = 4;
var DEFAULT_LIMIT = 5;
var ZELO = "Zelo";
var MORVA = "Morva";
var ZELO_MODE = 1;
var MORVA_MODE = 2;

function empty() {
    return { v: VERSION, data: { Zelo: {}, Morva: {} } };
}

// A stored limit as a number; absent or not a whole number >= 0 gives the
// default, so that a damaged value cannot empty the history.
function limitOf(stored) {
    if (stored === undefined || stored === null || stored === "")
        return DEFAULT_LIMIT;
    var text = String(stored).trim();
    if (!/^[0-9]{1,9}$/.test(text))
        return DEFAULT_LIMIT;
    return parseInt(text, 10);
}

function isStoredLimit(stored) {
    return stored !== undefined && stored !== null && stored !== "";
}

function group(value) {
    var result = {};
    if (!Fn.isPlainObject(value))
        return result;
    for (var key in value) {
        if (Object.prototype.hasOwnProperty.call(value, key) && Fn.isPlainObject(value[key]))
            result[key] = value[key];
    }
    return result;
}

// The stored text as a history, or null when it does not parse or is of
// another version.
function parse(text) {
    var history = Fn.parseJson(text, null);
    if (!Fn.isPlainObject(history) || history.v !== VERSION)
        return null;
    var data = Fn.isPlainObject(history.data) ? history.data : {};
    return { v: VERSION, data: { Zelo: group(data.Zelo), Morva: group(data.Morva) } };
}

function text(value) {
    return value === undefined || value === null ? "" : String(value);
}

function portalOf(record) {
    return text(record.companySubDomain) + "." + text(record.morvaDomain);
}

function groupName(authMode) {
    if (Number(authMode) === ZELO_MODE)
        return ZELO;
    if (Number(authMode) === MORVA_MODE)
        return MORVA;
    return "";
}

// The key a login is kept under within its group.
function keyOf(record) {
    var account = text(record.accountName) + "|";
    if (groupName(record.authMode) === ZELO)
        return account + text(record.companySubDomain);
    return account + portalOf(record);
}

// The record kept for a login: the login JSON with its time and environment,
// without the stored password and the session token.
function recordOf(login, now, envName) {
    var record = Fn.copy(login);
    delete record.ssoToken;
    if (Fn.isPlainObject(login.lastLogged)) {
        record.lastLogged = Fn.copy(login.lastLogged);
        delete record.lastLogged.p;
    }
    record.lastLoginTime = now;
    record.envName = envName;
    return record;
}

function newestFirst(records) {
    return Fn.sortedDescending(records, function (record) { return record.lastLoginTime; });
}

function toGroup(records) {
    var result = {};
    records.forEach(function (record) { result[keyOf(record)] = record; });
    return result;
}

// Keeps at most `limit` Zelo accounts per environment and location.
function filterZelo(records, limit) {
    var counts = {};
    return newestFirst(records).filter(function (record) {
        var pair = (record.envName || "default_enviroment") + "\n" + (record.locationName || "default_location");
        counts[pair] = (counts[pair] || 0) + 1;
        return counts[pair] <= limit;
    });
}

// Keeps at most `portalLimit` Morva portals, the newest first seen, and at most
// `limit` accounts within each.
function filterMorva(records, limit, portalLimit) {
    var portals = {};
    var portalCount = 0;
    return newestFirst(records).filter(function (record) {
        var portal = portalOf(record);
        if (!Object.prototype.hasOwnProperty.call(portals, portal)) {
            portalCount += 1;
            portals[portal] = { number: portalCount, accounts: 0 };
        }
        var entry = portals[portal];
        entry.accounts += 1;
        return entry.accounts <= limit && entry.number <= portalLimit;
    });
}

function filter(history, limit, portalLimit) {
    return {
        v: VERSION,
        data: {
            Zelo: toGroup(filterZelo(Fn.values(history.data.Zelo), limit)),
            Morva: toGroup(filterMorva(Fn.values(history.data.Morva), limit, portalLimit))
        }
    };
}

// The history with one more login; a login of an unknown kind changes nothing.
function add(history, login, now, envName, limit, portalLimit) {
    var name = groupName(login.authMode);
    if (name === "")
        return history;
    var data = { Zelo: Fn.copy(history.data.Zelo), Morva: Fn.copy(history.data.Morva) };
    var record = recordOf(login, now, envName);
    data[name][keyOf(record)] = record;
    return filter({ v: VERSION, data: data }, limit, portalLimit);
}

// The Zelo logins of the environment, newest first.
function zeloList(history, envName) {
    return newestFirst(Fn.values(history.data.Zelo).filter(function (record) {
        return record.envName === envName;
    }));
}

// Every Morva login, those on a portal domain of the environment first.
function morvaList(history, environmentDomains) {
    var records = newestFirst(Fn.values(history.data.Morva));
    var own = records.filter(function (record) { return environmentDomains.indexOf(record.morvaDomain) !== -1; });
    var others = records.filter(function (record) { return environmentDomains.indexOf(record.morvaDomain) === -1; });
    return own.concat(others);
}
