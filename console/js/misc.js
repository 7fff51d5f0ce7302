.pragma library

// Texts for the log and links for the browser.

// Only web addresses are handed to the system's URL opener: a portal or an
// update check that names another scheme must not start another program.
function isWebUrl(url) {
    return typeof url === "string" && /^https?:\/\/[^\s\/?#@]+(?:[\/?#][^\s]*)?$/i.test(url);
}

// A stored credential as the log may show it: its key and its length.
function describeSecret(key, value) {
    var text = value === undefined || value === null ? "" : String(value);
    return key + " (" + text.length + " characters)";
}

// A login JSON text without the stored password ("lastLogged") and the
// session token, for the log; text that is not a JSON object is described by
// its length only.
function withoutCredentials(text) {
    var object;
    try {
        object = JSON.parse(text);
    } catch (e) {
        return describeSecret("text", text);
    }
    if (!object || typeof object !== "object" || Array.isArray(object))
        return describeSecret("text", text);
    delete object.lastLogged;
    if (object.ssoToken !== undefined)
        object.ssoToken = describeSecret("ssoToken", object.ssoToken);
    return JSON.stringify(object);
}

function pad(number, width) {
    var text = String(number);
    while (text.length < width)
        text = "0" + text;
    return text;
}

// A line of the debug log: minutes:seconds.milliseconds, then the pieces.
function debugLogLine(date, pieces) {
    var parts = [];
    for (var i = 0; i < pieces.length; ++i)
        parts.push(typeof pieces[i] === "object" && pieces[i] !== null ? JSON.stringify(pieces[i]) : String(pieces[i]));
    return pad(date.getMinutes(), 2) + ":" + pad(date.getSeconds(), 2) + "." + pad(date.getMilliseconds(), 3) + " "
        + parts.join(" ");
}
