.pragma library

// Request objects for the console's Http library that answer at once from a
// table of scripted answers by path, and record what was sent. An unscripted
// path gets status 0, as an unreachable host does.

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

function pathOf(url) {
    var match = /^https?:\/\/([^\/?#]+)([^?#]*)/.exec(url);
    return match ? { host: match[1], path: match[2] } : { host: "", path: url };
}

function next(path) {
    var queue = answers[path];
    if (!queue || queue.length === 0)
        return { status: 0, body: "", contentType: "" };
    return queue.length > 1 ? queue.shift() : queue[0];
}

// The requests sent to a path, oldest first: {method, url, host, headers, body, json}.
function requests(path) {
    return sent.filter(function (request) { return request.path === path; });
}

function create() {
    var request = { headers: {} };
    var reply = null;
    var xhr = {
        readyState: 0,
        status: 0,
        responseText: "",
        onreadystatechange: null,
        open: function (method, url) {
            request.method = method;
            request.url = url;
            var parts = pathOf(url);
            request.host = parts.host;
            request.path = parts.path;
        },
        setRequestHeader: function (name, value) {
            request.headers[name] = value;
        },
        getResponseHeader: function (name) {
            return name.toLowerCase() === "content-type" && reply ? reply.contentType : null;
        },
        abort: function () {},
        send: function (body) {
            request.body = body;
            try {
                request.json = JSON.parse(body);
            } catch (e) {
                request.json = undefined;
            }
            sent.push(request);
            reply = next(request.path);
            xhr.status = reply.status;
            xhr.responseText = typeof reply.body === "string" ? reply.body : JSON.stringify(reply.body);
            if (reply.contentType === undefined)
                reply.contentType = "application/json";
            xhr.readyState = 4;
            xhr.onreadystatechange();
        }
    };
    return xhr;
}
