.pragma library
.import "app.js" as App
.import "Fn.js" as Fn

// What the sign-in services and the token check answered, as outcomes the
// identities act on, and the texts the technician reads about a failure.
// A reply is {status, responseText, contentType}.

var SIGNED_IN = "signedIn";
var CODE_NEEDED = "codeNeeded";
var SETUP_NEEDED = "setupNeeded";
var WRONG_CODE = "wrongCode";
var KEY_EXPIRED = "keyExpired";
var FAILED = "failed";

var NO_USER_TEXT = "There is no user with this domain\\login in the system. Please try again.";

function failed(code, extra) {
    var outcome = { kind: FAILED, code: code };
    for (var key in extra)
        outcome[key] = extra[key];
    return outcome;
}

function isText(value) {
    return typeof value === "string" && value !== "";
}

// The reply's JSON object, or null; a transport failure or an empty body is an
// outcome of its own (undefined when there is none).
function transportFailure(reply) {
    if (reply.status === 0)
        return failed(App.ERROR_RESPONSE.NO_CONNECTION);
    if (reply.status !== 200)
        return failed(reply.status);
    if (!reply.responseText)
        return failed(App.ERROR_RESPONSE.EMPTY);
    return undefined;
}

function jsonObject(text) {
    var json = Fn.parseJson(text, null);
    return Fn.isPlainObject(json) ? json : null;
}

// A Zelo success carries the session's token and the user's data; without
// them there is nobody to sign in.
function zeloSignIn(data) {
    if (!Fn.isPlainObject(data) || !isText(data.token) || !Fn.isPlainObject(data.sessionData)
            || !isText(data.sessionData.mspSubdomain))
        return failed(App.ERROR_RESPONSE.BAD_DATA);
    return { kind: SIGNED_IN, data: data };
}

function zeloAuth(reply) {
    var failure = transportFailure(reply);
    if (failure)
        return failure;
    var json = jsonObject(reply.responseText);
    if (json === null)
        return failed(App.ERROR_RESPONSE.BAD_DATA);
    switch (json.code) {
    case "SUCCESS_AUTHENTICATION":
        return zeloSignIn(json.data);
    case "OTP_REQUIRED":
        if (!Fn.isPlainObject(json.data) || !isText(json.data.otpKey))
            return failed(App.ERROR_RESPONSE.BAD_DATA);
        return { kind: CODE_NEEDED, otpKey: json.data.otpKey };
    case "OTP_CONF_REQUIRED":
        return { kind: SETUP_NEEDED };
    case "ERR":
    case "ERR_USER_NOT_FOUND":
        return failed(App.ERROR_RESPONSE.NOT_AUTHORIZED);
    default:
        return failed(App.ERROR_RESPONSE.BAD_DATA);
    }
}

function otpCheck(reply) {
    var failure = transportFailure(reply);
    if (failure)
        return failure;
    var json = jsonObject(reply.responseText);
    if (json === null)
        return failed(App.ERROR_RESPONSE.BAD_DATA, { refused: false });
    switch (json.code) {
    case "SUCCESS_AUTHENTICATION":
        return zeloSignIn(json.data);
    case "ERR_OTP_INVALID":
        return { kind: WRONG_CODE };
    case "ERR_OTP_KEY_INVALID":
        return { kind: KEY_EXPIRED };
    case "ERR_MISSING_PARAM":
    case "ERR_INVALID_TYPE":
        return failed(App.ERROR_RESPONSE.BAD_DATA, { refused: true });
    default:
        return failed(App.ERROR_RESPONSE.BAD_DATA, { refused: false });
    }
}

function morvaAuth(reply) {
    if (reply.status === 0)
        return failed(App.ERROR_RESPONSE.NO_CONNECTION);
    if (reply.status !== 200)
        return failed(reply.status);
    if (reply.contentType !== "application/json")
        return failed(App.ERROR_RESPONSE.BAD_DATA);
    if (!reply.responseText)
        return failed(App.ERROR_RESPONSE.EMPTY);
    var json = jsonObject(reply.responseText);
    if (json === null)
        return failed(App.ERROR_RESPONSE.BAD_DATA);
    if (json.status === 200) {
        if (!isText(json.sessionId))
            return failed(App.ERROR_RESPONSE.BAD_DATA);
        return { kind: SIGNED_IN, data: { sessionId: json.sessionId, userId: json.userId } };
    }
    if (json.status === 400 || json.status === 403)
        return failed(App.ERROR_RESPONSE.BAD_DATA, { refused: true, errors: json.errors });
    if (typeof json.status !== "number")
        return failed(App.ERROR_RESPONSE.BAD_DATA);
    return failed(json.status);
}

function prefixed(text, autologin) {
    return autologin ? qsTr("Autologin error:") + " " + text : text;
}

function zeloErrorText(code, zeloDomain, autologin) {
    switch (code) {
    case App.ERROR_RESPONSE.NO_CONNECTION:
        return prefixed(qsTr("Can't connect to %1").arg(zeloDomain), autologin);
    case App.ERROR_RESPONSE.BAD_DATA:
        return qsTr("Login server response problem");
    case App.ERROR_RESPONSE.EMPTY:
        return qsTr("Can't connect to ") + zeloDomain;
    case App.ERROR_RESPONSE.NOT_AUTHORIZED:
        return qsTr(NO_USER_TEXT);
    default:
        return prefixed(qsTr("server return error with code %1").arg(code), autologin);
    }
}

function otpErrorText(outcome, zeloDomain) {
    switch (outcome.kind) {
    case WRONG_CODE:
        return qsTr("Wrong authentication code. Please try again.");
    case KEY_EXPIRED:
        return qsTr("You have been inactive for a long time. Please log in again");
    }
    switch (outcome.code) {
    case App.ERROR_RESPONSE.NO_CONNECTION:
        return qsTr("Can't connect to %1").arg(zeloDomain);
    case App.ERROR_RESPONSE.BAD_DATA:
        return outcome.refused ? qsTr("Something wrong on sended data") : qsTr("Server response problem");
    case App.ERROR_RESPONSE.EMPTY:
        return qsTr("Server response problem");
    default:
        return qsTr("Server return error with code %1").arg(outcome.code);
    }
}

// The portal's own messages of a refused sign-in, joined.
function portalErrors(errors) {
    if (!Fn.isPlainObject(errors))
        return "";
    return Fn.values(errors).map(function (value) {
        return typeof value === "object" && value !== null ? JSON.stringify(value) : String(value);
    }).join("; ");
}

function morvaErrorText(outcome, portalHost, autologin) {
    switch (outcome.code) {
    case App.ERROR_RESPONSE.NO_CONNECTION:
        return prefixed(qsTr("Can't connect to %1").arg(portalHost), autologin);
    case App.ERROR_RESPONSE.BAD_DATA:
    case App.ERROR_RESPONSE.EMPTY:
        if (!outcome.refused)
            return qsTr(NO_USER_TEXT);
        return portalErrors(outcome.errors) || qsTr("Something wrong on login data");
    default:
        return qsTr("Server returned error with code %1").arg(outcome.code);
    }
}

// The telemetry message of a failed Morva sign-in.
function morvaFailureMessage(code) {
    if (code === App.ERROR_RESPONSE.NO_CONNECTION)
        return "NO_CONNECTION";
    if (code === App.ERROR_RESPONSE.BAD_DATA || code === App.ERROR_RESPONSE.EMPTY)
        return "BAD_RESPONSE_DATA";
    return "RESPONSE_CODE_" + code;
}

// The token check's answer: {status: VALIDATE_STATUS, message, info (the
// reply's object when valid), telemetry: null or {message, userMessage}}.
// portal is {companySubDomain, morvaDomain}.
function tokenCheck(reply, portal) {
    var V = App.VALIDATE_STATUS;
    var text = reply.responseText || "";
    if (reply.status === 200) {
        if (text === "")
            return { status: V.VALID, message: "", info: {}, telemetry: null };
        var json = reply.contentType === "application/json" ? jsonObject(text) : null;
        if (json === null) {
            return { status: V.UNDEFINED, message: qsTr("not valid response"), info: null,
                     telemetry: { message: "BAD_RESPONSE_DATA", userMessage: "Response length should be equal to 0" } };
        }
        if (json.error !== undefined)
            return { status: V.NOT_VALID, message: String(json.error), info: null, telemetry: null };
        return { status: V.VALID, message: "", info: json, telemetry: null };
    }
    if (reply.status === 0) {
        var message = qsTr("Can't connect to %1%2.%3").arg("https://").arg(portal.companySubDomain)
            .arg(portal.morvaDomain);
        return { status: V.UNDEFINED, message: message, info: null,
                 telemetry: { message: "NO_CONNECTION", userMessage: message } };
    }
    var body = jsonObject(text);
    var result = { status: V.UNDEFINED, message: qsTr("Server returned error with code %1").arg(reply.status),
                   info: null };
    if (body !== null && body.error !== undefined)
        result = { status: V.NOT_VALID, message: String(body.error), info: null };
    else if (reply.status === 401)
        result = { status: V.NOT_VALID, message: qsTr("You are not authorized."), info: null };
    result.telemetry = { message: "RESPONSE_CODE_" + reply.status, userMessage: result.message };
    return result;
}
