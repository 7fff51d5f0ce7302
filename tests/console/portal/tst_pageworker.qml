import QtQuick 2.15
import QtTest 1.15
import "../../../console/js/app.js" as App
import "../../../console/js/ApiWorkers.js" as Workers

// The page worker against portals too large to stand in for: one that never
// serves a short page; and how a device page's reply becomes what the worker
// decides by, read by the controller's device list.
TestCase {
    name: "PageWorker"

    function test_shapePage_data() {
        var R = App.RESULT;
        var E = App.ERROR_RESPONSE;
        return [
            { tag: "page", status: 200,
              text: '{"data":[{"id":1,"mdm_token":"a"},{"id":2,"mdm_token":"b"}],"pagination":{"itemCount":6000}}',
              result: { status: R.SUCCESS, code: 200 }, records: 2, itemCount: 6000, pageLimit: 3 },
            { tag: "empty page", status: 200, text: '{"data":[],"pagination":{"itemCount":0}}',
              result: { status: R.SUCCESS, code: 200 }, records: 0, itemCount: 0, pageLimit: 1 },
            { tag: "no item count", status: 200, text: '{"data":[{}]}',
              result: { status: R.SUCCESS, code: 200 }, records: 1, itemCount: undefined,
              pageLimit: Workers.MAX_PAGES },
            { tag: "item count as text", status: 200, text: '{"data":[],"pagination":{"itemCount":"9"}}',
              result: { status: R.SUCCESS, code: 200 }, records: 0, itemCount: undefined,
              pageLimit: Workers.MAX_PAGES },
            { tag: "devices, some with a token", status: 200, text: '{"data":[{"mdm_token":"a"},{"id":2},3]}',
              result: { status: R.SUCCESS, code: 200 }, records: 3, readable: 1, itemCount: undefined },
            // Read, and logged: the page worker refuses such a page.
            { tag: "devices none of which has a token", status: 200,
              text: '{"data":[{"id":1},{"mdm_token":""},{"mdm_token":5},3]}', result: { status: R.SUCCESS, code: 200 },
              records: 4, readable: 0, itemCount: undefined,
              warning: "Device page of 4 records has no device with a token" },
            { tag: "no data", status: 200, text: '{"pagination":{"itemCount":4}}',
              result: { status: R.ERROR, code: E.BAD_DATA }, records: -1, itemCount: 4 },
            { tag: "not JSON", status: 200, text: "<html>oops</html>",
              result: { status: R.ERROR, code: E.BAD_DATA } },
            { tag: "a list, not an object", status: 200, text: "[1,2]",
              result: { status: R.ERROR, code: E.BAD_DATA } },
            { tag: "cut off", status: 200, text: '{"data":[{"id":1},',
              result: { status: R.ERROR, code: E.BAD_DATA } },
            { tag: "empty body", status: 200, text: "", result: { status: R.ERROR, code: E.EMPTY } },
            { tag: "no connection", status: 0, text: "",
              result: { status: R.ERROR, code: E.NO_CONNECTION, errText: "Can't connect to API server" } },
            { tag: "not authorized", status: 401, text: "{}",
              result: { status: R.BAD, code: E.NOT_AUTHORIZED, errText: "Not authorized" } },
            { tag: "server error", status: 502, text: '{"data":[]}',
              result: { status: R.ERROR, code: 502, errText: "Server returned error with code 502" } }
        ];
    }

    function test_shapePage(row) {
        if (row.warning)
            ignoreWarning(row.warning);
        var shaped = Workers.shapePage({ status: row.status, responseText: row.text, contentType: "" },
                                       function (text) { return DeviceListModel.readPage(text); });
        var result = Workers.requireData(shaped.result, shaped.data);
        compare(result, row.result);
        if (row.records === undefined)
            return;
        compare(Workers.recordCount(shaped.data), row.records);
        compare(Workers.itemCount(shaped.data), row.itemCount);
        if (row.readable !== undefined)
            compare(Workers.readableCount(shaped.data), row.readable);
        if (row.pageLimit !== undefined)
            compare(Workers.pageCountLimit(Workers.pageItemCount(shaped.data), 3000), row.pageLimit);
    }

    function test_endlessPortal_data() {
        return [
            { tag: "no item count", pagination: undefined },
            { tag: "item count not a number", pagination: { itemCount: "6000" } },
            { tag: "item count beyond reach", pagination: { itemCount: 1e12 } }
        ];
    }

    function test_endlessPortal(row) {
        var devices = [{ mdm_token: "a" }, { mdm_token: "b" }];
        var requested = [];
        var outcome = null;
        var loadPage = function (request, cb) {
            requested.push(request.search.pagination.currentPage);
            cb({ status: App.RESULT.SUCCESS, code: 200 }, { data: devices, pagination: row.pagination });
        };
        Workers.chunksWorker(Workers.deviceSearch(null, 2), loadPage, function () {}, function (errors, count, complete) {
            outcome = { errors: errors, count: count, complete: complete };
        });
        verify(outcome !== null);
        compare(outcome.count, Workers.MAX_PAGES);
        compare(outcome.errors, {});
        compare(outcome.complete, false, "cut short, not ended");
        compare(requested.length, Workers.MAX_PAGES);
        compare(requested[requested.length - 1], Workers.MAX_PAGES - 1);
    }

    // The next page is asked for before a page is handed over; a portal that
    // answers some pages at once must not change the order they arrive in.
    function test_pageOrder_data() {
        return [
            { tag: "every page later", atOnce: [] },
            { tag: "every page at once", atOnce: [0, 1, 2, 3] },
            { tag: "second and last at once", atOnce: [1, 3] },
            { tag: "first and third at once", atOnce: [0, 2] }
        ];
    }

    function test_pageOrder(row) {
        var events = [];
        var loadPage = function (request, cb) {
            var page = request.search.pagination.currentPage;
            var answer = function () {
                var records = page < 3 ? [{ mdm_token: "a" }, { mdm_token: "b" }] : [{ mdm_token: "c" }];
                cb({ status: App.RESULT.SUCCESS, code: 200 }, { data: records, page: page });
            };
            if (row.atOnce.indexOf(page) >= 0)
                answer();
            else
                Qt.callLater(answer);
        };
        Workers.chunksWorker(Workers.deviceSearch(null, 2), loadPage, function (result, reply) {
            events.push("page " + reply.page);
        }, function (errors, count, complete) {
            events.push("done " + count + (complete ? " complete" : ""));
        });
        tryCompare(events, "length", 5);
        compare(events, ["page 0", "page 1", "page 2", "page 3", "done 4 complete"]);
    }
}
