.pragma library
.import "Fn.js" as Fn
.import "LoginData.js" as LoginData

// Portal change events, queued and merged so that a burst of them costs the
// portal one request per kind, processed one merged message at a time in a
// fixed order of kinds, with a growing pause after failures.

var COMPANY = 2;
var GROUP = 3;
var GROUP_LINK = 4;
var ACCESS_SCOPE = 6;
var USER_ROLES_LIST = 7;

// Kinds in the order a session takes them.
var PRIORITY = [USER_ROLES_LIST, ACCESS_SCOPE, COMPANY, GROUP, GROUP_LINK];

var START_DELAY_MS = 1000;
var STEP_DELAY_MS = 8;
var EARLY_START_QUEUE = 100;
var FLOOD_QUEUE = 400;
var LONG_WAIT_MS = 120 * 1000;
var ERRORS_PER_SESSION = 2;
var MAX_TRIES = 10;

var SUCCESS = 1;
var ERROR = 2;

// Seconds of the pause after a failed session at the given level (1, 2, ...).
function backoffSeconds(level) {
    return Math.min(Math.max(4, Math.pow(2, 2 * level - 1)), 240);
}

function priorityOf(type) {
    return PRIORITY.indexOf(type);
}

// Ids and tokens are numbers or texts; anything else in an event is left out
// before it reaches the processing.
function isId(value) {
    return typeof value === "number" || typeof value === "string";
}

// A group of a group event: a bare id, or an object with an id and, when it
// names one, the id of its company.
function isGroup(group) {
    if (!Fn.isPlainObject(group))
        return isId(group);
    return isId(group.id) && (group.cid === undefined || group.cid === null || isId(group.cid));
}

function isGroupLink(entry) {
    return Fn.isPlainObject(entry) && isId(entry.gid);
}

// A group id as the portal gives it: the native side hands ids over as
// decimal texts.
function idOf(value) {
    var id = typeof value === "string" ? Fn.wholeNumber(value) : null;
    return id === null ? value : id;
}

// The message for one portal event, or null when the event is of another kind
// or shape. matchesUser(entry) tells whether a portal user entry is the
// signed-in user.
function messageOf(type, data, matchesUser) {
    switch (type) {
    case COMPANY:
        return Array.isArray(data) ? { "category": type, "data": { "companies": data.slice() } } : null;
    case GROUP:
        return Array.isArray(data) ? { "category": type, "data": { "groups": data.filter(isGroup) } } : null;
    case GROUP_LINK:
        return Array.isArray(data) ? { "category": type, "data": { "groups": data.filter(isGroupLink).map(groupLinkOf) } }
                                   : null;
    case ACCESS_SCOPE:
        if (!Fn.isPlainObject(data) || (!Array.isArray(data.companies) && !Array.isArray(data.groups)))
            return null;
        return { "category": type, "data": { "companies": Array.isArray(data.companies) ? data.companies.slice() : [],
                                             "groups": Array.isArray(data.groups) ? data.groups.filter(isGroup) : [] } };
    case USER_ROLES_LIST:
        if (!Array.isArray(data) || typeof matchesUser !== "function")
            return null;
        for (var i = 0; i < data.length; ++i) {
            if (Fn.isPlainObject(data[i]) && matchesUser(data[i]))
                return { "category": type, "data": { "user": data[i] } };
        }
        return null;
    }
    return null;
}

// Whether a portal user entry is the signed-in user of identity, as the
// sign-in service tells it.
function matchesIdentity(identity) {
    return function (entry) {
        return LoginData.isSignedInUser(entry, identity);
    };
}

// A group-link entry with its token list (device tokens are texts) always
// present.
function groupLinkOf(entry) {
    var tokens = Array.isArray(entry.tokens) ? entry.tokens.filter(function (token) { return typeof token === "string"; })
                                             : [];
    return { "gid": idOf(entry.gid), "cid": entry.cid, "tokens": tokens };
}

// The group ids of a native "groups" or "group_links" call: {"ids": [...]}.
function idsOf(object) {
    if (!Fn.isPlainObject(object))
        return [];
    var list = Array.isArray(object.ids) ? object.ids : (Array.isArray(object.groups) ? object.groups : []);
    return list.map(idOf).filter(function (id) { return typeof id === "number" && isFinite(id); });
}

// Group-link entries for groups whose members changed without a token list.
function groupLinksOfIds(ids) {
    return ids.map(function (id) { return { "gid": id, "tokens": [] }; });
}

function union(into, from) {
    from.forEach(function (value) {
        if (into.indexOf(value) < 0)
            into.push(value);
    });
}

function groupKey(group) {
    return Fn.isPlainObject(group) ? group.id : group;
}

function unionGroups(into, from) {
    from.forEach(function (group) {
        var key = groupKey(group);
        for (var i = 0; i < into.length; ++i) {
            if (groupKey(into[i]) === key) {
                if (Fn.isPlainObject(group))
                    into[i] = group;
                return;
            }
        }
        into.push(group);
    });
}

// Merges the data of the later message into the earlier one, in place.
function merge(earlier, later) {
    var into = earlier.data;
    var from = later.data;
    switch (earlier.category) {
    case COMPANY:
        union(into.companies, from.companies);
        break;
    case GROUP:
        unionGroups(into.groups, from.groups);
        break;
    case ACCESS_SCOPE:
        union(into.companies, from.companies);
        if (from.groups.length) {
            unionGroups(into.groups, from.groups);
            union(into.companies, into.groups.filter(function (group) {
                return Fn.isPlainObject(group) && group.cid !== undefined;
            }).map(function (group) { return group.cid; }));
        }
        break;
    case GROUP_LINK:
        from.groups.forEach(function (entry) {
            for (var i = 0; i < into.groups.length; ++i) {
                if (into.groups[i].gid === entry.gid) {
                    union(into.groups[i].tokens, entry.tokens);
                    return;
                }
            }
            into.groups.push({ "gid": entry.gid, "cid": entry.cid, "tokens": entry.tokens.slice() });
        });
        break;
    }
    earlier.tries = Math.max(earlier.tries || 0, later.tries || 0);
    return earlier;
}

// The queue and its pacing. options:
//   process(message, callback): applies one merged message and calls
//     callback({"status": result}) once;
//   clock: { now(), setTimeout(fn, ms) -> handle, clearTimeout(handle) };
//   dropped(message): a message that failed MAX_TRIES times and is given up.
function Aggregator(options) {
    this.process = options.process;
    this.clock = options.clock;
    this.dropped = options.dropped || function () {};
    this.queue = [];
    this.inProcess = false;
    this.level = 0;
    this.errors = 0;
    this.startTimer = null;
    this.stepTimer = null;
    this.errorTimer = null;
    this.errorLevel = 1;
    this.errorInterval = 0;
    this.errorDue = 0;
    this.session = 0;
}

Aggregator.prototype.add = function (message) {
    this.queue.push(message);
    this.schedule();
};

// Decides when the queued messages are taken up.
Aggregator.prototype.schedule = function () {
    if (this.errorTimer !== null) {
        if (this.errorDue - this.clock.now() > LONG_WAIT_MS || this.queue.length > FLOOD_QUEUE) {
            this.stopErrorTimer();
            this.errorLevel = 1;
            this.startSession();
        }
        return;
    }
    if (this.queue.length > EARLY_START_QUEUE) {
        this.startSession();
        return;
    }
    if (this.inProcess)
        this.stopTimer("startTimer");
    if (this.startTimer === null)
        this.startTimer = this.clock.setTimeout(this.onStartTimer.bind(this), START_DELAY_MS);
};

Aggregator.prototype.onStartTimer = function () {
    this.startTimer = null;
    this.startSession();
};

Aggregator.prototype.onErrorTimer = function () {
    this.errorTimer = null;
    this.startSession();
};

Aggregator.prototype.stopTimer = function (name) {
    if (this[name] !== null) {
        this.clock.clearTimeout(this[name]);
        this[name] = null;
    }
};

Aggregator.prototype.stopErrorTimer = function () {
    this.stopTimer("errorTimer");
};

Aggregator.prototype.isBackingOff = function () {
    return this.errorTimer !== null;
};

// Milliseconds of the running pause after failures, 0 when none runs.
Aggregator.prototype.backoffInterval = function () {
    return this.errorTimer === null ? 0 : this.errorInterval;
};

// Milliseconds left of the pause after failures, 0 when none runs.
Aggregator.prototype.backoffLeft = function () {
    return this.errorTimer === null ? 0 : Math.max(0, this.errorDue - this.clock.now());
};

Aggregator.prototype.startSession = function () {
    this.stopTimer("startTimer");
    if (this.inProcess || this.errorTimer !== null)
        return;
    this.errors = 0;
    this.level = 0;
    this.step();
};

// Takes the first message of the current level's kind, or of the next level
// that has one, with every other queued message of that kind merged into it.
Aggregator.prototype.take = function () {
    for (var level = this.level; level < PRIORITY.length; ++level) {
        var type = PRIORITY[level];
        var first = -1;
        for (var i = 0; i < this.queue.length; ++i) {
            if (this.queue[i].category !== type)
                continue;
            if (first < 0)
                first = i;
            else
                merge(this.queue[first], this.queue[i]);
        }
        if (first >= 0) {
            var message = this.queue[first];
            this.queue = this.queue.filter(function (queued) { return queued.category !== type; });
            return message;
        }
    }
    return null;
};

Aggregator.prototype.step = function () {
    this.stepTimer = null;
    this.inProcess = true;
    if (!this.queue.length) {
        this.inProcess = false;
        return;
    }
    var message = this.take();
    if (message === null) {
        // Only kinds this session already passed are queued: they wait for
        // the next session, which is no failure.
        this.succeed();
        return;
    }
    var session = ++this.session;
    var answered = false;
    var self = this;
    var answer = function (reply) {
        if (answered || session !== self.session)
            return;
        answered = true;
        self.endStep(message, reply && reply.status === SUCCESS);
    };
    try {
        this.process(message, answer);
    } catch (error) {
        // Left unanswered, the session would never end and no later change
        // of the login would be taken up.
        console.warn("Portal change of kind " + message.category + " failed: " + error);
        answer({ "status": ERROR });
    }
};

Aggregator.prototype.endStep = function (message, succeeded) {
    if (!succeeded) {
        message.tries = (message.tries || 0) + 1;
        if (message.tries >= MAX_TRIES)
            this.dropped(message);
        else
            this.queue.push(message);
        ++this.errors;
    }
    if (this.errors >= ERRORS_PER_SESSION) {
        var interval = backoffSeconds(this.errorLevel) * 1000;
        this.errorInterval = interval;
        this.errorDue = this.clock.now() + interval;
        this.errorTimer = this.clock.setTimeout(this.onErrorTimer.bind(this), interval);
        ++this.errorLevel;
        this.inProcess = false;
        return;
    }
    if (this.level >= PRIORITY.length - 1) {
        this.succeed();
        return;
    }
    this.level = Math.min(priorityOf(message.category) + 1, PRIORITY.length - 1);
    if (!this.queue.length) {
        this.succeed();
        return;
    }
    this.stepTimer = this.clock.setTimeout(this.step.bind(this), STEP_DELAY_MS);
};

Aggregator.prototype.succeed = function () {
    this.stopErrorTimer();
    this.errorLevel = 1;
    this.inProcess = false;
    this.stopTimer("startTimer");
    if (this.queue.length)
        this.schedule();
};

// Forgets every queued message and timer; a late answer of a running step is
// ignored.
Aggregator.prototype.clear = function () {
    this.stopTimer("startTimer");
    this.stopTimer("stepTimer");
    this.stopErrorTimer();
    this.queue = [];
    this.inProcess = false;
    this.errorLevel = 1;
    ++this.session;
};
