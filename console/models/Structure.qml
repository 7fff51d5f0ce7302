import QtQml 2.15
import "../js/app.js" as App
import "../js/CompanyTree.js" as Tree

// The companies and device groups the account can reach, as the portal's
// tree. Loads once when created; the drawer's reload buttons load again.
QtObject {
    id: structure

    property var api: App.api
    // Shows the texts that go to the notification service (showMessageError).
    property var notifications: null
    property bool autoLoad: true

    property var qel_tree: []
    property bool loading: false
    property bool loaded: false
    property string lastError: ""

    property var cidsCache: null
    property var cgidsCache: null

    signal errors(string messageString)
    signal removedGroups(var ids)
    signal removedCompanies(var ids)
    signal setDataSiglal()

    function loadData(cb) {
        loading = true;
        api.getStructure(function (result, nodes) {
            loading = false;
            if (result.status === App.RESULT.SUCCESS) {
                loaded = true;
                lastError = "";
                qel_tree = Tree.build(nodes);
                invalidateCIDs();
                invalidateCGIDs();
                setDataSiglal();
                if (cb)
                    cb(qel_tree);
                return;
            }
            loaded = false;
            var error = Tree.loadError(result);
            if (error.notification !== undefined) {
                if (notifications)
                    notifications.showMessageError(error.notification);
            } else {
                lastError = error.text;
                errors(error.text);
            }
            if (cb)
                cb(false);
        });
    }

    function addData(companyNodes) {
        qel_tree = Tree.addData(qel_tree, companyNodes);
        invalidateCIDs();
        invalidateCGIDs();
    }

    // A tree changed by portal events in place of the current one.
    function replaceTree(companies) {
        qel_tree = companies;
        invalidateCIDs();
        invalidateCGIDs();
    }

    function getCIDs() {
        if (cidsCache === null)
            cidsCache = Tree.cids(qel_tree);
        return cidsCache;
    }

    function getCGIDs(force) {
        if (cgidsCache === null || force)
            cgidsCache = Tree.cgids(qel_tree);
        return cgidsCache;
    }

    function invalidateCIDs() {
        cidsCache = null;
    }

    function invalidateCGIDs() {
        cgidsCache = null;
    }

    // Takes groups and companies out that portal events removed, and tells
    // the views which went.
    function removeGroups(ids) {
        qel_tree = Tree.removeGroups(qel_tree, ids);
        invalidateCGIDs();
        removedGroups(ids);
    }

    function removeCompanies(ids) {
        qel_tree = Tree.removeCompanies(qel_tree, ids);
        invalidateCIDs();
        invalidateCGIDs();
        removedCompanies(ids);
    }

    Component.onCompleted: {
        if (autoLoad)
            loadData();
    }
}
