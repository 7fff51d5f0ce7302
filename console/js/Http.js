.pragma library

// Requests to the portals and the sign-in service over the engine's
// XMLHttpRequest. Every request ends in exactly one callback: `ok` for status
// 200, `fail` for any other status. Status 0 means no answer: refused, a TLS
// failure, a dropped connection, or a request the engine's network factory
// gave up on after its time-out.
//
// Both callbacks get one reply record: {status, responseText, contentType}.
//
// "User-Agent" is one of the headers a script request may not set; the
// engine's network factory puts the product's value on every request.

var DONE = 4;

function replyOf(xhr) {
    var status = xhr.status;
    if (status === 0)
        return { status: 0, responseText: "", contentType: "" };
    return {
        status: status,
        responseText: xhr.responseText || "",
        contentType: xhr.getResponseHeader("Content-Type") || ""
    };
}

// Sends one request; headers is an object of names to values (undefined
// values are left out), body a text or undefined.
function send(method, url, headers, body, ok, fail) {
    var xhr = new XMLHttpRequest();
    var finished = false;
    xhr.onreadystatechange = function () {
        if (xhr.readyState !== DONE || finished)
            return;
        finished = true;
        var reply = replyOf(xhr);
        if (reply.status === 200) {
            if (ok)
                ok(reply);
        } else if (fail) {
            fail(reply);
        }
    };
    xhr.open(method, url);
    for (var name in headers) {
        if (headers[name] !== undefined && headers[name] !== null)
            xhr.setRequestHeader(name, String(headers[name]));
    }
    if (body === undefined || body === null)
        xhr.send();
    else
        xhr.send(body);
}

// The body as sent: texts as they are, anything else as JSON text.
function textOf(data) {
    if (data === undefined || data === null)
        return undefined;
    return typeof data === "string" ? data : JSON.stringify(data);
}

// A JSON body, {} when there is none.
function jsonTextOf(data) {
    return typeof data === "string" ? data : JSON.stringify(data === undefined || data === null ? {} : data);
}

function request(method, url, data, ok, fail, options) {
    var opts = options || {};
    var headers = {};
    if (opts.ContentType)
        headers["Content-type"] = opts.ContentType;
    else
        headers["Content-Type"] = "application/x-www-form-urlencoded";
    if (opts.XRequestedWith)
        headers["X-Requested-With"] = opts.XRequestedWith;
    send(method, url, headers, textOf(data), ok, fail);
}

// A portal API call with the signed-in user's token.
function morva(method, url, data, options, ok, fail) {
    var opts = options || {};
    var auth = opts.auth || {};
    send(method, url, {
        "Content-type": opts.ContentType || "application/json",
        "X-Requested-With": "XMLHttpRequest",
        "X-AUTH-TYPE": auth.type || 2,
        "X-AUTH-TOKEN": auth.ssoToken
    }, jsonTextOf(data), ok, fail);
}

function requestAuth(method, url, data, ok, fail) {
    send(method, url, { "X-AUTH-TYPE": 2, "X-Requested-With": "XMLHttpRequest" }, textOf(data), ok, fail);
}

function requestAuthMorva(method, url, data, ok, fail) {
    send(method, url, { "X-AUTH-TYPE": 1, "X-Requested-With": "XMLHttpRequest" }, textOf(data), ok, fail);
}

function requestMorva(method, url, data, ok, fail) {
    send(method, url, { "X-AUTH-TYPE": 1, "Content-type": "application/json" }, jsonTextOf(data), ok, fail);
}
