.pragma library

// The login form's checks: what the technician typed, before anything is sent.

// A portal address as typed: an optional scheme, user part and "www." in
// front of the host, then anything after the host.
var DOMAIN_PATTERN = /^(?:https?:\/\/)?(?:[^@\n]+@)?(?:www\.)?((?:[^:\/\n\.]+){1}\.(?:[^:\/\n]+))/i;
// One label of a host name.
var LABEL_PATTERN = /^[a-z0-9_-]+$/i;

function isBlank(value) {
    return value === undefined || value === null || String(value) === "";
}

// {portalName, morvaDomain} of a typed portal domain, or {error}.
function parseDomain(text) {
    var typed = isBlank(text) ? "" : String(text).trim();
    if (typed === "")
        return { error: qsTr("Domain can't be empty") };
    var match = DOMAIN_PATTERN.exec(typed);
    var labels = match ? match[1].split(".") : [];
    // A host with an empty label or a character no host name has would make
    // every request go to an address the technician never meant.
    if (labels.length < 3 || !labels.every(function (label) { return LABEL_PATTERN.test(label); }))
        return { error: qsTr("Domain is incorrect") };
    return { portalName: labels[0], morvaDomain: labels.slice(1).join(".") };
}

// The field errors of a Zelo form ({login, password}); empty when it may be sent.
function zeloErrors(form) {
    var errors = {};
    if (isBlank(form.login))
        errors.login = qsTr("Email can't be empty");
    if (isBlank(form.password))
        errors.password = qsTr("Password can't be empty");
    return errors;
}

// The field errors of a Morva form ({domain, login, password}).
function morvaErrors(form) {
    var errors = {};
    var domain = parseDomain(form.domain);
    if (domain.error)
        errors.domain = domain.error;
    if (isBlank(form.login))
        errors.login = qsTr("Login can't be empty");
    if (isBlank(form.password))
        errors.password = qsTr("Password can't be empty");
    return errors;
}

function hasErrors(errors) {
    return Object.keys(errors).length > 0;
}
