// Feeds portal answers to the console's reply shaping and page loading: the
// answer shaped plainly and as a tree reply, read as a takeover-link reply
// (every entry a link or one error text), then a whole device load whose
// every page gets this answer. The load must end, within its page bound, with
// one final call; a script exception counts as a failure.
// Input: one byte choosing the status, then the body.

#include "scriptharness.h"

#include <QVariant>

#include <cstdint>
#include <cstdlib>

namespace {

const char HARNESS[] = R"(
import QtQml 2.15
import "ApiWorkers.js" as Workers
import "DeviceList.js" as DeviceList

QtObject {
    // The way the last input went, for the fuzzer.
    property string path

    function bucket(count) {
        return count < 4 ? String(count) : (count < 16 ? "few" : "many");
    }

    function run(status, text) {
        var reply = { status: status, responseText: text, contentType: "application/json" };
        var plain = Workers.shapeReply(reply);
        var tree = Workers.shapeReply(reply, "treeNodes");
        var links = DeviceList.readTakeoverReply(plain.data);
        path = [plain.result.status, plain.result.code, tree.result.code, links.failure, bucket(links.links.length),
                bucket(links.errors.length)].join(" ");
        var texts = links.errors.concat(links.links.map(function (l) { return l.link; }));
        if (texts.some(function (t) { return typeof t !== "string" || t === ""; }))
            return false;
        if (!links.failure && texts.length !== Object.keys(plain.data).length)
            return false;
        var pages = 0;
        var ends = 0;
        var counted = -1;
        Workers.chunksWorker(Workers.deviceSearch(null, 2), function (request, cb) {
            pages += 1;
            var shaped = Workers.shapeReply(reply);
            cb(shaped.result, shaped.data);
        }, function () {}, function (errors, count) {
            ends += 1;
            counted = count;
        });
        path += " pages " + bucket(pages);
        return ends === 1 && counted === pages && pages <= Workers.MAX_PAGES;
    }
}
)";

const int STATUSES[] = {200, 200, 200, 200, 0, 401, 403, 404, 500, 502};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    QObject* object = fuzz::scriptHarness("fuzz_portalreply", HARNESS);
    const int status = STATUSES[data[0] % (sizeof STATUSES / sizeof STATUSES[0])];
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));
    QVariant ok;
    if (!QMetaObject::invokeMethod(object, "run", Q_RETURN_ARG(QVariant, ok), Q_ARG(QVariant, status),
                                   Q_ARG(QVariant, body)) ||
        !ok.toBool())
        std::abort();
    fuzz::notePath(object->property("path").toString());
    // What the script made of this input goes now, not at some later input.
    fuzz::collectScriptGarbage();
    return 0;
}
