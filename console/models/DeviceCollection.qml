import QtQuick 2.15
import "../js/app.js" as App
import "../js/ApiWorkers.js" as Workers
import "../js/AppSettings.js" as AppSettings
import "../js/DeviceList.js" as DeviceList

// The signed-in technician's devices: fills the native list model from the
// portal, keeps it current on device events, narrows it by status, name,
// company or group, and starts takeovers.
Item {
    id: collection

    // The native filter model ("DeviceListModel").
    property var qmodel: null
    property int currentCount: 0
    property int count: 0
    property int onlineCount: 0
    property int offlineCount: 0
    property bool loading: false
    property string nameFilter: ""
    // Tokens of the devices the row button put at "connecting".
    property var connecting: ({})
    // Counts the tree selections; a group's tokens apply only while their
    // selection is the latest, so a slow reply cannot undo a later choice.
    property int selection: 0
    property bool groupPending: false

    function readCounts() {
        if (!qmodel)
            return;
        currentCount = qmodel.rowCount();
        count = qmodel.getFilterModeCount(DeviceList.FILTER_ALL);
        onlineCount = qmodel.getFilterModeCount(DeviceList.FILTER_ONLINE);
        offlineCount = qmodel.getFilterModeCount(DeviceList.FILTER_OFFLINE);
    }

    function showError(text) {
        if (text && App.notifications)
            App.notifications.showMessageError(text);
    }

    function apiError(name, code) {
        if (!App.statistic)
            return;
        var identity = App.user.identity;
        App.statistic.eventApiError(name, DeviceList.failureEvent(code), {
            usr_name: identity.accountName,
            usr_domain: AppSettings.URLHelper.portalHost(identity)
        });
    }

    // A page of devices into the model: the first replaces the list, later
    // ones are merged. The page's own text goes as it came when there is one.
    function takePage(reply, text, code, first) {
        var json = typeof text === "string" ? text : JSON.stringify(reply);
        if (first)
            qmodel.setListData(json, code);
        else
            qmodel.updateListData(json);
        readCounts();
    }

    // The full load, as on the device page's start and its reload button.
    function loadNew() {
        loading = true;
        var filled = false;
        App.api.getDevicesInfoChunks(function (result, reply, text) {
            if (result.status === App.RESULT.SUCCESS) {
                takePage(reply, text, result.code, !filled);
                filled = true;
            }
            loading = false;
        }, function (errors, pageCount, complete) {
            loading = false;
            showError(DeviceList.loadSummary(errors, pageCount, DeviceList.loadErrorText, complete));
        });
    }

    // The same load with its own texts and telemetry, for the shortcut.
    function load() {
        loading = true;
        var filled = false;
        App.api.devicePages(null, DeviceList.ALL_DEVICES_PAGE_SIZE, function (result, reply, text) {
            if (result.status === App.RESULT.SUCCESS) {
                takePage(reply, text, result.code, !filled);
                filled = true;
                var itemCount = Workers.itemCount(reply);
                if (itemCount !== undefined && App.statistic)
                    App.statistic.eventApi("DEVICE LIST", "Loaded", { co_1label: "count", co_1: itemCount });
            } else if (result.code !== App.ERROR_RESPONSE.NOT_AUTHORIZED
                       && result.code !== App.ERROR_RESPONSE.FORBIDDEN) {
                apiError("DEVICE LIST", result.code);
            }
            loading = false;
        }, function (errors, pageCount, complete) {
            loading = false;
            showError(DeviceList.loadSummary(errors, pageCount, DeviceList.shortcutLoadErrorText, complete));
        }, App.api.loadDevicePageText);
    }

    function reload() {
        readCounts();
        loadNew();
    }

    // The devices of a device event, fetched again and merged.
    function updateDevicesByTokens(tokens, cb) {
        App.api.getByTokensDevicesInfo(tokens || [], function (result, reply) {
            if (result.status === App.RESULT.SUCCESS && reply && reply.status === "SUCCESS"
                    && (reply.data !== undefined || reply.info !== undefined)) {
                qmodel.updateListData(JSON.stringify(reply));
                readCounts();
            }
            if (cb)
                cb({ status: result.status });
        });
    }

    function setFilterMode(mode) {
        qmodel.setFilterMode(mode);
        readCounts();
    }

    function setDeviceNameFilter(text) {
        nameFilter = text;
        qmodel.setDeviceNameFilter(text);
        readCounts();
    }

    // A selection of the company tree: its node's data, or null for all devices.
    function filterByStructure(node) {
        var current = ++selection;
        if (groupPending) {
            groupPending = false;
            loading = false;
        }
        if (!node) {
            qmodel.setCompanyFilter("");
            qmodel.setDeviceGroupFilter("");
        } else if (node.nodeType === 1) {
            qmodel.setDeviceGroupFilter("");
            qmodel.setCompanyFilter(String(node.id));
        } else if (node.nodeType === 2) {
            loading = true;
            groupPending = true;
            App.api.getGroupDevicesTokens(node.id, function (result, reply) {
                if (current !== selection)
                    return;
                groupPending = false;
                loading = false;
                if (result.status === App.RESULT.SUCCESS) {
                    if (App.notifications)
                        App.notifications.clear();
                    qmodel.setCompanyFilter("");
                    qmodel.setDeviceGroupFilter(DeviceList.groupFilter(reply.data));
                } else {
                    qmodel.setDeviceGroupFilter(DeviceList.groupFilter([]));
                    showError(qsTr("Connection problems on get Group devices list"));
                }
                readCounts();
            });
        }
        readCounts();
    }

    // The device with a token, looked up in the whole list from the last row
    // to the first, or null.
    function deviceByToken(token) {
        var source = qmodel.sourceModel;
        for (var row = source.rowCount() - 1; row >= 0; --row) {
            var device = source.get(row);
            if (device.mdm_token === token)
                return device;
        }
        return null;
    }

    // The row's takeover button.
    function takeOver(device) {
        if (!DeviceList.takeoverActive(device))
            return;
        connecting[device.mdm_token] = true;
        qmodel.updateCurrentStatus(device.mdm_token, DeviceList.STATUS_CONNECTING);
        runOldTakeOverDevice(device.mdm_token, DeviceList.takeoverData(device));
    }

    // A takeover the native side asks for.
    function runTakeover(deviceToken, takeoverType) {
        var device = deviceByToken(deviceToken);
        if (!device) {
            showError(qsTr("The target device not found"));
            return;
        }
        var data = DeviceList.takeoverData(device);
        if (DeviceList.pathOfType(takeoverType, device, App.takeOverVncOnly) === DeviceList.PATH_NEW)
            runNewTakeOverDevice(device.id, data);
        else
            runOldTakeOverDevice(deviceToken, data);
    }

    function runOldTakeOverDevice(token, deviceData, cb) {
        var request = { toSend: { mdmTokens: [token] }, models: {} };
        request.models[token] = deviceData || { mdm_token: token, name: token };
        App.api.getFennLinks(request.toSend.mdmTokens, function (result, reply) {
            finishTakeover("openFENN", request, result, reply, cb);
        });
    }

    function runNewTakeOverDevice(id, deviceData, cb) {
        var request = { toSend: { deviceIds: [id] }, models: {} };
        request.models[String(id)] = deviceData;
        App.api.getQelLinks(request.toSend.deviceIds, function (result, reply) {
            finishTakeover("openQEL", request, result, reply, cb);
        });
    }

    // A device the row button put at "connecting" goes back to ready after a
    // failed takeover; a status the native side set since stays, and so does
    // the status of a device whose takeover the native side asked for.
    function restoreReady(request) {
        for (var key in request.models) {
            var token = request.models[key].mdm_token;
            if (!connecting[token])
                continue;
            delete connecting[token];
            var device = deviceByToken(token);
            if (device && device.current_status === DeviceList.STATUS_CONNECTING)
                qmodel.updateCurrentStatus(token, DeviceList.STATUS_READY);
        }
    }

    function finishTakeover(method, request, result, reply, cb) {
        var keys = Object.keys(request.models);
        var name = keys.length ? request.models[keys[0]].name : "";
        var outcome = result.status === App.RESULT.SUCCESS ? DeviceList.readTakeoverReply(reply)
                                                           : { failure: result.code };
        if (outcome.failure) {
            restoreReady(request);
            showError(DeviceList.takeoverFailureText(outcome.failure, name));
            if (DeviceList.takeoverFailureReported(outcome.failure))
                apiError("TAKEOVER LINK", outcome.failure);
            if (cb)
                cb({ status: App.RESULT.ERROR, code: outcome.failure });
            return;
        }
        outcome.links.forEach(function (entry) {
            var device = request.models[entry.key] || request.models[keys[0]];
            App.qtApi.openFennOnDevice(device.mdm_token, method, entry.link);
        });
        outcome.errors.forEach(showError);
        if (outcome.errors.length > 0)
            restoreReady(request);
        else
            keys.forEach(function (key) { delete connecting[request.models[key].mdm_token]; });
        if (cb)
            cb({ status: outcome.errors.length ? App.RESULT.ERROR : App.RESULT.SUCCESS });
    }

    function getInformationForList() {
        return DeviceList.informationLine(loading, currentCount);
    }

    visible: false
    Component.onCompleted: readCounts()

    // The counts follow every change of the list: the native side's
    // modelChanged, rows the filter lets in or out, and changes of the whole
    // list, which the filter may not pass on (a device outside the filter
    // going offline still changes the offline count).
    Connections {
        target: collection.qmodel

        function onModelChanged() {
            collection.readCounts();
        }
        function onRowsInserted() {
            collection.readCounts();
        }
        function onRowsRemoved() {
            collection.readCounts();
        }
        function onLayoutChanged() {
            collection.readCounts();
        }
    }
    Connections {
        target: collection.qmodel ? collection.qmodel.sourceModel : null

        function onDataChanged() {
            collection.readCounts();
        }
        function onRowsInserted() {
            collection.readCounts();
        }
        function onRowsRemoved() {
            collection.readCounts();
        }
        function onModelReset() {
            collection.readCounts();
        }
    }
    Connections {
        target: App.events

        function onNeedRunTakeover(deviceToken, takeoverType) {
            collection.runTakeover(deviceToken, takeoverType);
        }
        function onDevicesChanges(tokens) {
            collection.updateDevicesByTokens(tokens);
        }
    }
}
