.pragma library

// Base64 of the UTF-8 form of a text, and back. Qt.atob reads the decoded
// bytes as Latin-1, which breaks any password that is not plain ASCII.

var ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

function utf8Bytes(text) {
    var bytes = [];
    for (var i = 0; i < text.length; ++i) {
        var code = text.codePointAt(i);
        if (code > 0xffff)
            ++i;
        if (code >= 0xd800 && code <= 0xdfff)
            code = 0xfffd;
        if (code < 0x80) {
            bytes.push(code);
        } else if (code < 0x800) {
            bytes.push(0xc0 | (code >> 6), 0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            bytes.push(0xe0 | (code >> 12), 0x80 | ((code >> 6) & 0x3f), 0x80 | (code & 0x3f));
        } else {
            bytes.push(0xf0 | (code >> 18), 0x80 | ((code >> 12) & 0x3f), 0x80 | ((code >> 6) & 0x3f),
                       0x80 | (code & 0x3f));
        }
    }
    return bytes;
}

// The text of UTF-8 bytes; a broken sequence becomes U+FFFD.
function utf8Text(bytes) {
    var text = "";
    var i = 0;
    while (i < bytes.length) {
        var first = bytes[i];
        var length = first < 0x80 ? 1 : first >= 0xf0 && first < 0xf8 ? 4 : first >= 0xe0 ? 3 : first >= 0xc2 ? 2 : 0;
        var code = length === 1 ? first : length === 2 ? first & 0x1f : length === 3 ? first & 0x0f : first & 0x07;
        var valid = length > 0 && i + length <= bytes.length;
        for (var k = 1; valid && k < length; ++k) {
            valid = (bytes[i + k] & 0xc0) === 0x80;
            code = (code << 6) | (bytes[i + k] & 0x3f);
        }
        var minimum = [0, 0, 0x80, 0x800, 0x10000][length];
        if (!valid || code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
            text += "\ufffd";
            i += 1;
            continue;
        }
        text += String.fromCodePoint(code);
        i += length;
    }
    return text;
}

function encode(text) {
    var bytes = utf8Bytes(text === undefined || text === null ? "" : String(text));
    var result = "";
    for (var i = 0; i < bytes.length; i += 3) {
        var chunk = (bytes[i] << 16) | ((bytes[i + 1] || 0) << 8) | (bytes[i + 2] || 0);
        result += ALPHABET[(chunk >> 18) & 63] + ALPHABET[(chunk >> 12) & 63];
        result += i + 1 < bytes.length ? ALPHABET[(chunk >> 6) & 63] : "=";
        result += i + 2 < bytes.length ? ALPHABET[chunk & 63] : "=";
    }
    return result;
}

// The text, or "" when the input is not Base64.
function decode(encoded) {
    var text = encoded === undefined || encoded === null ? "" : String(encoded).replace(/=+$/, "");
    if (!/^[A-Za-z0-9+\/]*$/.test(text) || text.length % 4 === 1)
        return "";
    var bytes = [];
    var buffer = 0;
    var bits = 0;
    for (var i = 0; i < text.length; ++i) {
        buffer = (buffer << 6) | ALPHABET.indexOf(text[i]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push((buffer >> bits) & 0xff);
        }
    }
    return utf8Text(bytes);
}
