import QtQuick 2.15
import "../../console/services"
import "../../console/js/app.js" as App

// The console's full device load into the device list model, as the device
// page does it: the first page replaces the list, later pages are merged.
Item {
    id: root

    property bool done: false
    property int pageCount: 0
    property int failedPages: 0

    function signIn(token) {
        App.user = {
            identity: { token: token, companySubDomain: "acme", morvaDomain: "morva.test", accountName: "tech" },
            isLogined: true,
            getAuthType: function () { return App.AuthTypes.SESSION_ID; },
            logout: function () {}
        };
    }

    // fill: whether the pages go into the model, or only through the portal layer.
    function load(fill) {
        done = false;
        var first = true;
        api.getDevicesInfoChunks(function (result, reply, text) {
            if (result.status !== App.RESULT.SUCCESS || !fill)
                return;
            if (first)
                DeviceListModel.setListData(text, result.code);
            else
                DeviceListModel.updateListData(text);
            first = false;
        }, function (errors, count) {
            pageCount = count;
            failedPages = Object.keys(errors).length;
            done = true;
        });
    }

    Api {
        id: api
    }
}
