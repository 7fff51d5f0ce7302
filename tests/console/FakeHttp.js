.pragma library

// The console's portal request functions (those of Http.js), answering at
// once from a table of scripted answers by path and recording what was asked.
// An unscripted path gets status 0, as an unreachable host does.

var answers = {};
var sent = [];

function reset() {
    answers = {};
    sent = [];
}

// Queues answers ({status, body, contentType}) for a path; the last one stays.
function answer(path, list) {
    answers[path] = (answers[path] || []).concat(list);
}

function next(path) {
    var queue = answers[path];
    if (!queue || queue.length === 0)
        return { status: 0, body: "", contentType: "" };
    return queue.length > 1 ? queue.shift() : queue[0];
}

// The requests sent to a path, oldest first: {fn, method, url, host, path,
// json, options}.
function requests(path) {
    return sent.filter(function (request) { return request.path === path; });
}

function send(fn, method, url, data, ok, fail, options) {
    var match = /^https?:\/\/([^\/?#]+)([^?#]*)/.exec(url);
    var json = data;
    if (typeof data === "string") {
        try {
            json = JSON.parse(data);
        } catch (e) {
            json = undefined;
        }
    }
    var request = { fn: fn, method: method, url: url, host: match ? match[1] : "", path: match ? match[2] : url,
                    json: json, options: options };
    sent.push(request);
    var scripted = next(request.path);
    var reply = { status: scripted.status,
                  responseText: typeof scripted.body === "string" ? scripted.body : JSON.stringify(scripted.body),
                  contentType: scripted.contentType === undefined ? "application/json" : scripted.contentType };
    if (reply.status === 200)
        ok(reply);
    else
        fail(reply);
}

var client = {
    request: function (method, url, data, ok, fail, options) {
        send("request", method, url, data, ok, fail, options);
    },
    requestMorva: function (method, url, data, ok, fail) {
        send("requestMorva", method, url, data, ok, fail);
    },
    requestAuth: function (method, url, data, ok, fail) {
        send("requestAuth", method, url, data, ok, fail);
    },
    requestAuthMorva: function (method, url, data, ok, fail) {
        send("requestAuthMorva", method, url, data, ok, fail);
    }
};
