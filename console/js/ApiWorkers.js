.pragma library
.import "app.js" as App
.import "Fn.js" as Fn

// The pure part of the portal API: how a reply becomes a result record, the
// device search body, and the workers that load device pages and bulk
// information one request after another.

var DEFAULT_PAGE_SIZE = 6000;
var SLICE_SIZE = 20;
// Later pages failing in a row before a load gives up.
var MAX_FAILURES_IN_ROW = 3;
// Pages of one load at most, whatever the portal says of its item count.
var MAX_PAGES = 1000;

// {result: {status, code, errText?}, data} for one reply of Http.
// member: the reply's member that is the data (the tree's "treeNodes"); a
// reply without it, or a JSON text that is no object, is bad data.
function shapeReply(reply, member) {
    var status = reply.status;
    if (status === 200) {
        if (reply.responseText === "")
            return shaped(App.RESULT.ERROR, App.ERROR_RESPONSE.EMPTY);
        var parsed;
        try {
            parsed = JSON.parse(reply.responseText);
        } catch (e) {
            return shaped(App.RESULT.ERROR, App.ERROR_RESPONSE.BAD_DATA);
        }
        if (parsed === null || typeof parsed !== "object")
            return shaped(App.RESULT.ERROR, App.ERROR_RESPONSE.BAD_DATA);
        if (member !== undefined) {
            if (!Array.isArray(parsed[member]))
                return shaped(App.RESULT.ERROR, App.ERROR_RESPONSE.BAD_DATA);
            parsed = parsed[member];
        }
        var result = shaped(App.RESULT.SUCCESS, status);
        result.data = parsed;
        return result;
    }
    if (status === 0)
        return shaped(App.RESULT.ERROR, App.ERROR_RESPONSE.NO_CONNECTION, "Can't connect to API server");
    if (status === 401)
        return shaped(App.RESULT.BAD, App.ERROR_RESPONSE.NOT_AUTHORIZED, "Not authorized");
    if (status === 403)
        return shaped(App.RESULT.BAD, App.ERROR_RESPONSE.FORBIDDEN, "Permission denied");
    return shaped(App.RESULT.ERROR, status, "Server returned error with code " + status);
}

// As shapeReply for a device page whose text goes to the device list, which
// parses it: the script does not parse it too. readPage(text) gives what the
// paging decides by, {object, records, readable, itemCount} (the device
// list's readPage); the data is the page's summary {records, readable,
// itemCount}.
function shapePage(reply, readPage) {
    // By length: comparing texts hashes the whole page first.
    if (reply.status !== 200 || reply.responseText.length === 0)
        return shapeReply(reply);
    var page = readPage(reply.responseText);
    if (!page.object)
        return shaped(App.RESULT.ERROR, App.ERROR_RESPONSE.BAD_DATA);
    var result = shaped(App.RESULT.SUCCESS, reply.status);
    result.data = { records: page.records, readable: page.readable, itemCount: page.itemCount };
    return result;
}

function shaped(status, code, errText) {
    var result = { status: status, code: code };
    if (errText !== undefined)
        result.errText = errText;
    return { result: result, data: undefined };
}

// The telemetry message and user message of a failed call.
function failureMessages(code, httpStatus) {
    if (code === App.ERROR_RESPONSE.BAD_DATA)
        return { message: "BAD_RESPONSE_DATA", userMessage: "Not valid response data" };
    if (code === App.ERROR_RESPONSE.EMPTY)
        return { message: "EMPTY_RESPONSE", userMessage: "Empty response" };
    if (code === App.ERROR_RESPONSE.NO_CONNECTION)
        return { message: "NO_CONNECTION", userMessage: "Can't connect to API server" };
    return { message: "RESPONSE_CODE_" + httpStatus, userMessage: "Server returned error with code " + httpStatus };
}

// filter: null for all devices, {companies: ids} or {groups: ids}.
function deviceSearch(filter, pageSize) {
    var attributes = {};
    if (filter && filter.companies)
        attributes.companies = { value: filter.companies, type: "in:int", alias: "companyIds" };
    else if (filter && filter.groups)
        attributes.groupIds = { alias: "groupIds", type: "in:int", value: filter.groups };
    attributes.os_type = { type: "in:enum", value: ["3", "4"] };
    return {
        search: {
            attributes: attributes,
            pagination: { pageSize: pageSize, currentPage: 0, settings: {} },
            sort: { id: "desc" }
        }
    };
}

// The number of records of a page or slice: its "data" list's length, or
// the count of a page's summary (shapePage); -1 without a "data" list.
function recordCount(reply) {
    if (reply && typeof reply.records === "number")
        return reply.records;
    return reply && Array.isArray(reply.data) ? reply.data.length : -1;
}

// The records of a page the device list takes, objects with a device token,
// from the reply or from its summary.
function readableCount(reply) {
    if (reply && typeof reply.records === "number")
        return reply.readable;
    if (!reply || !Array.isArray(reply.data))
        return 0;
    return reply.data.filter(function (device) {
        return Fn.isPlainObject(device) && typeof device.mdm_token === "string" && device.mdm_token !== "";
    }).length;
}

// The item count a page reports, from the reply or from its summary.
function itemCount(reply) {
    if (reply && reply.records !== undefined)
        return reply.itemCount;
    return reply && reply.pagination ? reply.pagination.itemCount : undefined;
}

// A successful reply without a "data" list is bad data for a page or slice.
function requireData(result, reply) {
    if (result.status === App.RESULT.SUCCESS && recordCount(reply) < 0)
        return { status: App.RESULT.ERROR, code: App.ERROR_RESPONSE.BAD_DATA };
    return result;
}

// The portal's count of all items as the page loop reads it: -1 when the page
// does not say.
function pageItemCount(reply) {
    var count = itemCount(reply);
    return typeof count === "number" && Number.isInteger(count) && count >= 0 ? count : -1;
}

// A page's result as the loop takes it: a successful page without records, or
// with more records than were asked for, is bad data. A portal that ignores
// the page size could otherwise hand the whole fleet over in one page.
function pageResult(result, reply, pageSize) {
    if (result.status !== App.RESULT.SUCCESS)
        return result;
    var records = recordCount(reply);
    if (records < 0 || records > pageSize)
        return { status: App.RESULT.ERROR, code: App.ERROR_RESPONSE.BAD_DATA };
    return result;
}

// A successful page with records none of which the device list takes tells
// nothing: bad data, though as a page that failed, not one that ends the load
// (its length is known, and the next page may hold devices again). An empty
// page is no such page: it says there are no devices.
function readablePageResult(result, reply) {
    if (result.status === App.RESULT.SUCCESS && recordCount(reply) > 0 && readableCount(reply) === 0)
        return { status: App.RESULT.ERROR, code: App.ERROR_RESPONSE.BAD_DATA };
    return result;
}

// The requests a load of that many items makes when every page is full but
// the last: one past the full pages, as the last of those is followed by an
// empty or short one.
function pageCountLimit(count, pageSize) {
    if (count < 0)
        return MAX_PAGES;
    return Math.min(Math.floor(count / pageSize) + 1, MAX_PAGES);
}

// Calls step() once per run(), one call after another: a step whose request
// is answered at once asks for the next run from inside itself, and that run
// follows when it returns instead of nesting, so that a long load cannot
// exhaust the stack.
function Steps(step) {
    var running = false;
    var wanted = false;
    this.run = function () {
        wanted = true;
        if (running)
            return;
        running = true;
        try {
            while (wanted) {
                wanted = false;
                step();
            }
        } finally {
            running = false;
        }
    };
}

// Loads the pages of a device search one after another.
// loadPage(request, callback(result, reply, http)) requests one page; every
// page's result goes to onChunk(result, reply, text) before the next page's,
// text being the page as received (for a caller that hands it on as text).
// The next page is asked for before a page goes to onChunk, so that the
// portal prepares it while the caller takes this one in;
// done(errors, pageCount, complete) ends it, errors mapping page numbers to
// codes; complete is true only when the load ended at its last page, the
// first shorter than the page size.
// Besides, loading ends at a failed first page, after the pages page 0's item
// count accounts for (MAX_PAGES without a count), after MAX_FAILURES_IN_ROW
// failed pages in a row, at a page without "data" or with more records than
// asked for (bad data), and after a 401. A page of records none of which the
// list takes is a failed page (bad data).
function chunksWorker(request, loadPage, onChunk, done) {
    var pagination = request.search.pagination;
    var pageSize = pagination.pageSize || DEFAULT_PAGE_SIZE;
    pagination.pageSize = pageSize;
    var errors = {};
    var page = 0;
    var pageLimit = MAX_PAGES;
    var failuresInRow = 0;

    function onPage(result, reply, http) {
        var checked = pageResult(result, reply, pageSize);
        var malformed = checked !== result;
        result = readablePageResult(checked, reply);
        var text = http ? http.responseText : undefined;
        var complete = false;
        var last = malformed;
        if (result.status === App.RESULT.SUCCESS) {
            failuresInRow = 0;
            if (page === 0)
                pageLimit = pageCountLimit(pageItemCount(reply), pageSize);
            complete = recordCount(reply) < pageSize;
            last = complete;
        } else {
            errors[page] = result.code;
            failuresInRow += 1;
            last = last || page === 0 || failuresInRow >= MAX_FAILURES_IN_ROW ||
                   result.code === App.ERROR_RESPONSE.NOT_AUTHORIZED;
        }
        if (last || page + 1 >= pageLimit) {
            var pageCount = page + 1;
            handOver(function () {
                onChunk(result, reply, text);
                done(errors, pageCount, complete);
            });
            return;
        }
        page += 1;
        queued.push(function () { onChunk(result, reply, text); });
        steps.run();
        handOver();
    }

    // Pages go to onChunk in their order even when the next page is
    // answered at once, from inside steps.run() above.
    var queued = [];
    var handingOver = false;
    function handOver(last) {
        if (last)
            queued.push(last);
        if (handingOver)
            return;
        handingOver = true;
        try {
            while (queued.length > 0)
                queued.shift()();
        } finally {
            handingOver = false;
        }
    }

    var steps = new Steps(function () {
        pagination.currentPage = page;
        loadPage(request, onPage);
    });
    steps.run();
}

// Sends tokens to loadSlice({mdmTokens: slice}, callback(result, reply)) in
// slices of SLICE_SIZE, one after another; onSlice(result, reply) sees every
// slice; done(errors, sliceCount, complete), complete when every slice was
// sent. A failed first slice or a 401 ends it; a later failed slice is
// recorded and the next one sent. The caller's list is left as it is; an
// empty list sends nothing.
function chunksDataWorker(tokens, loadSlice, onSlice, done) {
    var rest = tokens.slice();
    var errors = {};
    var slice = 0;

    function onResult(result, reply) {
        result = requireData(result, reply);
        onSlice(result, reply);
        var last = rest.length === 0;
        if (result.status !== App.RESULT.SUCCESS) {
            errors[slice] = result.code;
            last = last || slice === 0 || result.code === App.ERROR_RESPONSE.NOT_AUTHORIZED;
        }
        if (last) {
            done(errors, slice + 1, rest.length === 0);
            return;
        }
        slice += 1;
        steps.run();
    }

    var steps = new Steps(function () {
        loadSlice({ mdmTokens: rest.splice(0, SLICE_SIZE) }, onResult);
    });
    if (rest.length === 0)
        done(errors, 0, true);
    else
        steps.run();
}

// Collects the named array members of every successful page or slice into
// one reply {"status": "SUCCESS", member: [...]}; finish(errors, count,
// complete) hands it to cb with SUCCESS when everything loaded. Otherwise the
// result is ERROR with the code and text of the first part that failed, so
// that the caller can tell a refusal from a lost connection; a load cut short
// without a failed part is BAD_DATA.
function Collector(members, cb) {
    var reply = { status: "SUCCESS" };
    var firstFailure = null;
    members.forEach(function (name) { reply[name] = []; });

    this.add = function (result, part) {
        if (result.status !== App.RESULT.SUCCESS) {
            if (firstFailure === null)
                firstFailure = result;
            return;
        }
        members.forEach(function (name) {
            var items = part[name];
            if (!Array.isArray(items))
                return;
            var into = reply[name];
            for (var i = 0; i < items.length; ++i)
                into.push(items[i]);
        });
    };
    this.finish = function (errors, count, complete) {
        if (firstFailure !== null) {
            var failed = { status: App.RESULT.ERROR, code: firstFailure.code };
            if (firstFailure.errText !== undefined)
                failed.errText = firstFailure.errText;
            cb(failed, reply);
        } else if (complete === false) {
            cb({ status: App.RESULT.ERROR, code: App.ERROR_RESPONSE.BAD_DATA }, reply);
        } else {
            cb({ status: App.RESULT.SUCCESS, code: 200 }, reply);
        }
    };
}
