import QtQml 2.15
import "../js/app.js" as App
import "../js/AppSettings.js" as AppSettings
import "../js/ApiWorkers.js" as Workers

// The portal's REST API as the console uses it, on the signed-in user's
// portal (App.user). Every callback gets a result record {status, code,
// errText?} and the reply's data.
QtObject {
    id: dataApi

    readonly property int allDevicesPageSize: 3000
    readonly property int devicesPageSize: 2000

    function auth() {
        return { ssoToken: App.user.identity.token, type: App.user.getAuthType() };
    }

    // The device list that reads device pages natively, when there is one.
    function pageReader() {
        return typeof DeviceListModel !== "undefined" ? DeviceListModel : null;
    }

    // One call on the user's portal with its reply shaped. options:
    // ContentType, member (the reply's member that is the data), query, page
    // (a device page read natively: the data is its summary, see
    // Workers.shapePage).
    // cb(result, data, reply) also gets Http's reply record, whose text a
    // caller can hand on without serialising the data again. A 401 ends the
    // session before cb runs.
    function call(method, path, data, cb, options) {
        var opts = options || {};
        var url = AppSettings.URLHelper.portalApi(App.user.identity, path, opts.query);
        var httpOptions = { auth: auth() };
        if (opts.ContentType)
            httpOptions.ContentType = opts.ContentType;
        var deliver = function (reply) {
            var reader = opts.page ? pageReader() : null;
            var shaped = reader ? Workers.shapePage(reply, function (text) { return reader.readPage(text); })
                                : Workers.shapeReply(reply, opts.member);
            if (shaped.result.code === App.ERROR_RESPONSE.NOT_AUTHORIZED && App.user.isLogined)
                App.user.logout();
            cb(shaped.result, shaped.data, reply);
        };
        App.Http.morva(method, url, data, httpOptions, deliver, deliver);
    }

    function loadDevicePage(request, cb) {
        call("POST", "device/load-qel", request, cb);
    }

    // A device page for a caller that hands the page's text to the device
    // list: the script reads only its summary {records, itemCount}.
    function loadDevicePageText(request, cb) {
        call("POST", "device/load-qel", request, cb, { page: true });
    }

    // loadPage: loadDevicePage (the default) or loadDevicePageText.
    function devicePages(filter, pageSize, onChunk, done, loadPage) {
        Workers.chunksWorker(Workers.deviceSearch(filter, pageSize), loadPage || loadDevicePage, onChunk, done);
    }

    function mergedDevicePages(filter, cb) {
        var collector = new Workers.Collector(["data"], cb);
        devicePages(filter, devicesPageSize, collector.add, collector.finish);
    }

    function getDevicesInfoChunks(onChunk, done) {
        devicePages(null, allDevicesPageSize, onChunk, done, loadDevicePageText);
    }

    function getCompaniesDevices(companyIds, cb) {
        mergedDevicePages({ companies: companyIds }, cb);
    }

    function getGroupsDevicesInfo(groupIds, cb) {
        mergedDevicePages({ groups: groupIds }, cb);
    }

    function getGroupsDevicesInfoChunks(groupIds, onChunk, done) {
        devicePages({ groups: groupIds }, devicesPageSize, onChunk, done, loadDevicePageText);
    }

    function getByTokensDevicesInfo(tokens, cb) {
        var collector = new Workers.Collector(["data", "info"], cb);
        var identity = App.user.identity;
        var loadSlice = function (body, sliceDone) {
            call("POST", "device/bulk-info-qel", body, function (shapedResult, reply, http) {
                var result = Workers.requireData(shapedResult, reply);
                if (result.status !== App.RESULT.SUCCESS && App.statistic) {
                    var messages = Workers.failureMessages(result.code, http.status);
                    App.statistic.eventApiError("DEVICE INFO", messages.message, {
                        userMessage: messages.userMessage,
                        usr_name: identity.accountName,
                        usr_domain: AppSettings.URLHelper.portalHost(identity)
                    });
                }
                sliceDone(result, reply);
            });
        };
        Workers.chunksDataWorker(tokens, loadSlice, collector.add, collector.finish);
    }

    function getStructure(cb) {
        call("POST", "structure/device-company-groups-tree", {}, cb, { member: "treeNodes" });
    }

    function getStructureByCompanies(companyIds, cb) {
        call("POST", "structure/device-company-groups-tree", { companyIds: companyIds || [] }, cb,
             { member: "treeNodes" });
    }

    // The companies the user can reach (the portal's list is not filtered by ids).
    function getCompaniesInfo(companyIds, cb) {
        call("POST", "company/list", "page-size=200", cb, { ContentType: "application/x-www-form-urlencoded" });
    }

    function getCompaniesDevicesTokens(companyIds, cb) {
        call("POST", "device/tokens-by-company", { companyIds: companyIds }, cb);
    }

    // The device tokens of one device group.
    function getGroupDevicesTokens(groupId, cb) {
        call("GET", "device-group/assigned-device-mdm-tokens-list", undefined, function (result, reply, http) {
            cb(Workers.requireData(result, reply), reply, http);
        }, { query: { id: groupId } });
    }

    // Takeover links for devices of the older viewer, by token, and of the
    // newer one, by id: {key: {"status", "message"}}.
    function getFennLinks(tokens, cb) {
        call("POST", "web-rtc/fenn", { mdmTokens: tokens }, cb);
    }

    function getQelLinks(deviceIds, cb) {
        call("POST", "web-rtc/qel", { deviceIds: deviceIds }, cb);
    }

    // The token check of a sign-in or a session check, on the portal of
    // identity {authMode, companySubDomain, morvaDomain, token}. The caller
    // reads the reply ({status, responseText, contentType}) itself: a 401
    // here means "not valid" and logs nobody out by itself.
    function getTokenInfo(identity, cb) {
        var url = AppSettings.URLHelper.portalApi(identity, "auth/info", { token: identity.token });
        var send = identity.authMode === App.AuthMode.Morva ? App.Http.requestAuthMorva : App.Http.requestAuth;
        send("GET", url, undefined, cb, cb);
    }

}
