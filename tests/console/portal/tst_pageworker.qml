import QtQuick 2.15
import QtTest 1.15
import "../../../console/js/app.js" as App
import "../../../console/js/ApiWorkers.js" as Workers

// The page worker against portals too large to stand in for: one that never
// serves a short page.
TestCase {
    name: "PageWorker"

    function test_endlessPortal_data() {
        return [
            { tag: "no item count", pagination: undefined },
            { tag: "item count not a number", pagination: { itemCount: "6000" } },
            { tag: "item count beyond reach", pagination: { itemCount: 1e12 } }
        ];
    }

    function test_endlessPortal(row) {
        var requested = [];
        var outcome = null;
        var loadPage = function (request, cb) {
            requested.push(request.search.pagination.currentPage);
            cb({ status: App.RESULT.SUCCESS, code: 200 }, { data: [{}, {}], pagination: row.pagination });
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
}
