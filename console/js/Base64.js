.pragma library

// Base64 of a text's UTF-8 bytes and back, so that passwords and names outside
// ASCII survive being stored.

function encode(text) {
    return Qt.btoa(text === undefined || text === null ? "" : String(text));
}

// The text, or "" for a value that is not a text.
function decode(base64) {
    return typeof base64 === "string" ? Qt.atob(base64) : "";
}
