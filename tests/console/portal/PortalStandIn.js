// The portal stand-in as the console's tests drive it: its control requests
// under /__portal/, its request log, and sign-ins for the user object. Each
// function waits for its answer through the calling TestCase.

var ADMIN = "https://admin.morva.test/__portal";
var LOAD = "/api/rest/v1/device/load-qel";
var BULK = "/api/rest/v1/device/bulk-info-qel";
var TREE = "/api/rest/v1/structure/device-company-groups-tree";
var WAIT_MS = 30000;

// {status, text, json} of one request, waited for.
function send(testCase, method, url, body, headers) {
    var xhr = new XMLHttpRequest();
    var reply = null;
    xhr.onreadystatechange = function () {
        if (xhr.readyState !== XMLHttpRequest.DONE)
            return;
        var json;
        try {
            json = JSON.parse(xhr.responseText);
        } catch (e) {
            json = undefined;
        }
        reply = { status: xhr.status, text: xhr.responseText, json: json };
    };
    xhr.open(method, url);
    xhr.setRequestHeader("Content-Type", "application/json");
    for (var name in headers)
        xhr.setRequestHeader(name, headers[name]);
    xhr.send(body === undefined ? "" : JSON.stringify(body));
    testCase.tryVerify(function () { return reply !== null; }, WAIT_MS, method + " " + url);
    return reply;
}

function admin(testCase, method, path, body) {
    var reply = send(testCase, method, ADMIN + path, body);
    testCase.verify(reply.status === 200, method + " " + path + ": " + reply.status + " " + reply.text);
    return reply.json;
}

// A new world of the given size: {devices, otherOsDevices, companies, ...}.
function generate(testCase, options) {
    admin(testCase, "POST", "/fixture/generate", options);
}

function reset(testCase) {
    admin(testCase, "POST", "/reset");
}

function clearLog(testCase) {
    admin(testCase, "DELETE", "/requests");
}

function addFault(testCase, rule) {
    admin(testCase, "POST", "/faults", rule);
}

function clearFaults(testCase) {
    admin(testCase, "DELETE", "/faults");
}

// The logged requests to a path, oldest first.
function requests(testCase, path) {
    return admin(testCase, "GET", "/requests?path=" + encodeURIComponent(path));
}

// The bodies of the logged requests to a path, parsed.
function bodies(testCase, path) {
    return requests(testCase, path).map(function (entry) { return JSON.parse(entry.body); });
}

function fixture(testCase) {
    return admin(testCase, "GET", "/fixture");
}

// The fixture's Morva technician, signed in on acme.morva.test: the identity
// data the console's user object logs in with.
function signInMorva(testCase) {
    var reply = send(testCase, "POST", "https://acme.morva.test/api/rest/v1/auth/authenticate",
                     { username: "tech", password: "secret", rememberMe: false }, { "X-AUTH-TYPE": "1" });
    testCase.compare(reply.json && reply.json.status, 200, reply.text);
    return { authMode: 2, location: "ONPREMISE", morvaDomain: "morva.test", token: reply.json.sessionId,
             userId: reply.json.userId, accountName: "tech", mspSubDomain: "acme", companySubDomain: "acme",
             displayName: "tech" };
}

// The fixture's Zelo technician, whose sessions belong to northwind-msp.morva.test.
function signInZelo(testCase) {
    var email = "tech@northwind.example.test";
    var reply = send(testCase, "POST", "https://zelo.test/app/sso/api/auth",
                     { email: email, password: "secret", nameSpace: Qt.btoa(email + "zelo.test") },
                     { "X-Requested-With": "XMLHttpRequest" });
    testCase.compare(reply.json && reply.json.code, "SUCCESS_AUTHENTICATION", reply.text);
    var session = reply.json.data.sessionData;
    return { authMode: 1, location: "CIT", morvaDomain: "morva.test", token: reply.json.data.token,
             userId: session.userId, accountName: session.email, mspSubDomain: session.mspSubdomain,
             companySubDomain: session.mspSubdomain + "-msp", displayName: session.displayName };
}
