.pragma library
.import "app.js" as App
.import "Base64.js" as Base64
.import "Fn.js" as Fn

// The data of a login: what an identity hands to the user at success, the
// login JSON the native side stores, and the form filled back from it.

var ONPREMISE = "ONPREMISE";
var ENTERPRISE_TYPE = "zelo-enterprise";

function text(value) {
    return value === undefined || value === null ? "" : String(value);
}

// The identity data of a Zelo sign-in, from the reply's "data" (a password
// sign-in and a one-time code answer alike). form: {login, password,
// remember, locationName}; location: {morvaDomain} of the chosen location.
function zeloIdentity(data, form, location) {
    var session = data.sessionData;
    var msp = text(session.mspSubdomain);
    var isEnterprise = Array.isArray(session.mspTypes) && session.mspTypes.indexOf(ENTERPRISE_TYPE) !== -1;
    return {
        authMode: App.AuthMode.Zelo,
        location: form.locationName,
        morvaDomain: text(location.morvaDomain),
        token: data.token,
        userId: session.userId === undefined ? null : session.userId,
        accountName: text(session.email),
        mspSubDomain: msp,
        companySubDomain: isEnterprise ? msp : msp + "-msp",
        isEnterprise: isEnterprise,
        remember: form.remember === true,
        displayName: text(session.displayName),
        compareId: form.login,
        morvaId: null,
        lastLogged: { "l": form.login, "p": Base64.encode(form.password) }
    };
}

// The identity data of a Morva sign-in. reply: {sessionId, userId}; form:
// {login, password, remember, portalName, morvaDomain}.
function morvaIdentity(reply, form) {
    var userId = reply.userId === undefined ? null : reply.userId;
    return {
        authMode: App.AuthMode.Morva,
        location: ONPREMISE,
        morvaDomain: form.morvaDomain,
        token: reply.sessionId,
        userId: userId,
        accountName: form.login,
        mspSubDomain: form.portalName,
        remember: form.remember === true,
        displayName: form.login,
        compareId: userId,
        lastLogged: { "l": form.login, "p": Base64.encode(form.password),
                      "d": form.portalName + "." + form.morvaDomain }
    };
}

// The form data of a stored login JSON: {authMode, login, password, remember,
// locationName, portalName, morvaDomain, domain}; null when the login is of
// no known location or kind.
function formOfLogin(login, isKnownLocation) {
    if (!Fn.isPlainObject(login) || typeof login.locationName !== "string" || !isKnownLocation(login.locationName))
        return null;
    if (login.authMode !== App.AuthMode.Zelo && login.authMode !== App.AuthMode.Morva)
        return null;
    var lastLogged = Fn.isPlainObject(login.lastLogged) ? login.lastLogged : {};
    var portalName = text(login.companySubDomain);
    var morvaDomain = text(login.morvaDomain);
    return {
        authMode: login.authMode,
        login: text(lastLogged.l || login.accountName),
        password: typeof lastLogged.p === "string" ? Base64.decode(lastLogged.p) : "",
        remember: login.autoLoginEnabled === true,
        locationName: login.locationName,
        portalName: portalName,
        morvaDomain: morvaDomain,
        domain: portalName === "" && morvaDomain === "" ? "" : portalName + "." + morvaDomain
    };
}

// The history entries each field of the login form offers: {label, login,
// domain}. records are the history's records, newest first.

// The Zelo accounts signed in at a location.
function zeloChoices(records, locationName) {
    return records.filter(function (record) { return record.locationName === locationName; })
        .map(function (record) { return { label: text(record.accountName), login: text(record.accountName), domain: "" }; });
}

function portalOf(record) {
    return text(record.companySubDomain) + "." + text(record.morvaDomain);
}

// Each Morva portal once, with the account last signed in there.
function morvaPortalChoices(records) {
    var seen = {};
    var result = [];
    records.forEach(function (record) {
        var portal = portalOf(record);
        if (Object.prototype.hasOwnProperty.call(seen, portal))
            return;
        seen[portal] = true;
        result.push({ label: portal, login: text(record.accountName), domain: portal });
    });
    return result;
}

// The accounts signed in on the portal of a typed domain.
function morvaAccountChoices(records, portal) {
    if (!portal || portal.error)
        return [];
    var wanted = portal.portalName + "." + portal.morvaDomain;
    return records.filter(function (record) { return portalOf(record).toLowerCase() === wanted.toLowerCase(); })
        .map(function (record) { return { label: text(record.accountName), login: text(record.accountName), domain: wanted }; });
}

// Whether a portal user entry is the signed-in user of identity {authMode,
// userId, accountName}: a platform account (Zelo) by its e-mail, in any case,
// as the sign-in takes it; any other by its user id, given as number or text.
function isSignedInUser(entry, identity) {
    if (!Fn.isPlainObject(entry) || !Fn.isPlainObject(identity))
        return false;
    if (identity.authMode === App.AuthMode.Zelo)
        return entry.isZeloUser === true && typeof entry.username === "string"
                && typeof identity.accountName === "string" && identity.accountName !== ""
                && entry.username.toLowerCase() === identity.accountName.toLowerCase();
    return identity.userId !== undefined && identity.userId !== null
            && (typeof entry.id === "number" || typeof entry.id === "string")
            && String(entry.id) === String(identity.userId);
}
