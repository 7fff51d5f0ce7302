.pragma library
.import "Fn.js" as Fn

// Applies a merged change of device-group membership to the device list.

var BULK_LIMIT = 20;
var REMOVAL_BATCH = 5000;
var SUCCESS = 1;
var ERROR = 2;

function unique(values) {
    var seen = {};
    return values.filter(function (value) {
        var key = typeof value + ":" + value;
        if (seen[key])
            return false;
        seen[key] = true;
        return true;
    });
}

function setOf(values) {
    var set = Object.create(null);
    values.forEach(function (value) { set[value] = true; });
    return set;
}

// The devices of a reply sorted out: "desktops" (Windows and macOS, the type
// as a number) go to the list; "unread" are the tokens of devices whose type
// cannot be read, which the list keeps as it knew them; devices of other
// types are in neither. "readable" is false when the reply has devices and
// none of them could be read: such a reply tells nothing.
function readDevices(devices) {
    var sorted = { "desktops": [], "unread": [], "readable": devices.length === 0 };
    devices.forEach(function (device) {
        if (!Fn.isPlainObject(device) || typeof device.mdm_token !== "string")
            return;
        var osType = Fn.wholeNumber(device.os_type);
        if (osType === null) {
            sorted.unread.push(device.mdm_token);
            return;
        }
        sorted.readable = true;
        if (osType === 3 || osType === 4) {
            // The list reads the type as a number only.
            var desktop = Fn.copy(device);
            desktop.os_type = osType;
            sorted.desktops.push(desktop);
        }
    });
    return sorted;
}

function companyOf(device) {
    return device && device.company ? device.company.id : undefined;
}

// The tokens listed by a tokens-by-company reply, or null for another shape.
function listedTokens(reply) {
    var model = reply && reply.data && reply.data.model;
    if (!model || model.tokens === null || typeof model.tokens !== "object")
        return null;
    return Object.keys(model.tokens);
}

// Sends devices to add or update and tokens to remove to the device list,
// the removals in batches of REMOVAL_BATCH; true when there was anything.
function updateList(context, data, removed) {
    if (!data.length && !removed.length)
        return false;
    context.updateList({ "status": "SUCCESS", "data": data, "info": removed.slice(0, REMOVAL_BATCH) });
    for (var i = REMOVAL_BATCH; i < removed.length; i += REMOVAL_BATCH)
        context.updateList({ "status": "SUCCESS", "data": [], "info": removed.slice(i, i + REMOVAL_BATCH) });
    return true;
}

// context:
//   groupCompany(gid): the company id of a group of the tree, undefined for
//     a group outside it;
//   devices(): the devices of the list (portal device records);
//   api: getByTokensDevicesInfo, getCompaniesDevicesTokens, getGroupsDevicesInfo;
//   updateList({"status", "data", "info"}): adds or updates "data", removes
//     the tokens of "info";
//   groupsLinksChanged(gids).
// callback({"status"}) is called once, with the result of the last request.
function apply(message, context, callback) {
    var entries = (message && message.data && Array.isArray(message.data.groups) ? message.data.groups : [])
        .filter(function (entry) { return context.groupCompany(entry.gid) !== undefined; });
    var gids = unique(entries.map(function (entry) { return entry.gid; }));
    var companies = unique(gids.map(context.groupCompany));
    var tokens = unique([].concat.apply([], entries.map(function (entry) { return entry.tokens || []; })));
    var unnamed = unique(entries.filter(function (entry) { return !(entry.tokens || []).length; })
                         .map(function (entry) { return entry.gid; }));
    var changed = false;

    function update(data, removed) {
        if (updateList(context, data, removed))
            changed = true;
    }

    function finish(status) {
        if (changed)
            context.groupsLinksChanged(gids);
        callback({ "status": status });
    }

    // Groups named without their members: their devices are read again.
    // After a failure the message is retried whole, so nothing more is asked.
    function reloadUnnamed(status) {
        if (status !== SUCCESS || !unnamed.length) {
            finish(status);
            return;
        }
        context.api.getGroupsDevicesInfo(unnamed, function (result, reply) {
            var devices = result.status === SUCCESS && reply && Array.isArray(reply.data) ? readDevices(reply.data) : null;
            if (devices === null || !devices.readable) {
                finish(ERROR);
                return;
            }
            update(devices.desktops, []);
            finish(SUCCESS);
        });
    }

    // With removeMissing, the tokens the reply does not return, or returns
    // as devices of another type, leave the list.
    function bulk(wanted, removeMissing, done) {
        context.api.getByTokensDevicesInfo(wanted, function (result, reply) {
            var devices = result.status === SUCCESS && reply && Array.isArray(reply.data) ? readDevices(reply.data) : null;
            if (devices === null || !devices.readable) {
                done(ERROR);
                return;
            }
            var kept = setOf(devices.desktops.map(function (device) { return device.mdm_token; })
                             .concat(devices.unread));
            var missing = removeMissing ? wanted.filter(function (token) { return !kept[token]; }) : [];
            update(devices.desktops, missing);
            done(SUCCESS);
        });
    }

    if (!tokens.length) {
        reloadUnnamed(SUCCESS);
        return;
    }
    if (tokens.length <= BULK_LIMIT) {
        bulk(tokens, true, reloadUnnamed);
        return;
    }
    context.api.getCompaniesDevicesTokens(companies, function (result, reply) {
        var listed = result.status === SUCCESS ? listedTokens(reply) : null;
        if (listed === null) {
            finish(ERROR);
            return;
        }
        var isListed = setOf(listed);
        update([], tokens.filter(function (token) { return !isListed[token]; }));
        var known = setOf(context.devices().filter(function (device) {
            return companies.indexOf(companyOf(device)) >= 0;
        }).map(function (device) { return device.mdm_token; }));
        var absent = tokens.filter(function (token) { return isListed[token] && !known[token]; });
        if (!absent.length)
            reloadUnnamed(SUCCESS);
        else
            bulk(absent, false, reloadUnnamed);
    });
}
