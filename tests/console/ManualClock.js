.pragma library

// A clock for tests: time moves only when the test advances it, and the
// timeouts that fall due run in the order of their due time.
function ManualClock(start) {
    this.time = start || 0;
    this.pending = [];
    this.nextHandle = 1;
}

ManualClock.prototype.now = function () {
    return this.time;
};

ManualClock.prototype.setTimeout = function (fn, ms) {
    var handle = this.nextHandle++;
    this.pending.push({ "handle": handle, "due": this.time + ms, "fn": fn });
    return handle;
};

ManualClock.prototype.clearTimeout = function (handle) {
    this.pending = this.pending.filter(function (timeout) { return timeout.handle !== handle; });
};

ManualClock.prototype.advance = function (ms) {
    var until = this.time + ms;
    for (;;) {
        var next = null;
        this.pending.forEach(function (timeout) {
            if (timeout.due <= until && (next === null || timeout.due < next.due))
                next = timeout;
        });
        if (next === null)
            break;
        this.clearTimeout(next.handle);
        this.time = next.due;
        next.fn();
    }
    this.time = until;
};
