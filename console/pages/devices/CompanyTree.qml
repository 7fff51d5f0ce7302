import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../js/CompanyTree.js" as Tree

// The drawer's content: "All Devices", the search field, the companies with
// their groups, the error block and the reload buttons. The selection is a
// path ([], [companyId] or [companyId, groupId]); currentData is the selected
// node's data, which the device list filters by (selectionChanged).
Item {
    id: companyTree

    property var structure: null
    // Shows the removal texts while the drawer is closed (showMessageWarning).
    property var notifications: null
    property bool drawerOpen: true

    property var currentPath: []
    property var currentData: null
    property var searchStep: null
    property string errorText: ""

    readonly property var shownTree: searchStep && searchStep.result ? searchStep.result
                                                                     : (structure ? structure.qel_tree : [])

    signal nodeFinalSelected()
    signal selectionChanged(var data)

    function reset() {
        setCurrentPath([]);
    }

    // Selects a path; a path equal to the current one changes nothing.
    function setCurrentPath(path) {
        if (Tree.samePath(currentPath, path))
            return;
        var node = structure ? Tree.findByPath(structure.qel_tree, path) : null;
        currentPath = node === null ? [] : path;
        currentData = node === null ? null : node.extraData;
        selectionChanged(currentData);
    }

    function pathToData() {
        return structure ? Tree.pathToData(structure.qel_tree, currentPath) : [];
    }

    function select(data) {
        setCurrentPath(Tree.pathOf(data));
        nodeFinalSelected();
    }

    function applySearch(term) {
        searchStep = Tree.search(structure ? structure.qel_tree : [], searchStep, term);
    }

    function showError(text) {
        errorText = text;
        if (text !== "")
            errorLifetime.restart();
    }

    function handleRemoval(groupIds, companyIds) {
        var outcome = Tree.afterRemoval(currentPath, groupIds, companyIds);
        if (outcome.message === "")
            return;
        setCurrentPath([]);
        if (drawerOpen || !notifications)
            showError(outcome.message);
        else
            notifications.showMessageWarning(outcome.message);
    }

    Connections {
        target: companyTree.structure
        function onErrors(messageString) { companyTree.showError(messageString); }
        function onSetDataSiglal() {
            companyTree.searchStep = null;
            companyTree.applySearch(search.text);
        }
        // A tree changed by portal events: the search runs again over it.
        function onQel_treeChanged() {
            if (companyTree.searchStep !== null) {
                companyTree.searchStep = null;
                companyTree.applySearch(search.text);
            }
        }
        function onRemovedGroups(ids) { companyTree.handleRemoval(ids, []); }
        function onRemovedCompanies(ids) { companyTree.handleRemoval([], ids); }
    }

    Timer {
        id: searchDelay
        interval: search.text === "" ? 8 : 250
        onTriggered: companyTree.applySearch(search.text)
    }

    Timer {
        id: errorLifetime
        interval: 10000
        onTriggered: companyTree.errorText = ""
    }

    Column {
        id: header
        width: parent.width
        spacing: 6

        ItemDelegate {
            objectName: "allDevices"
            width: parent.width
            text: "All Devices"
            font.bold: companyTree.currentPath.length === 0
            onClicked: {
                companyTree.reset();
                companyTree.nodeFinalSelected();
            }
        }

        TextField {
            id: search
            objectName: "treeSearch"
            width: parent.width
            placeholderText: "Search by Company or Device Group"
            selectByMouse: true
            onTextChanged: searchDelay.restart()
        }

        Rectangle {
            objectName: "treeError"
            visible: companyTree.errorText !== ""
            width: parent.width
            height: visible ? errorLabel.implicitHeight + 12 : 0
            color: "#fde2e1"
            radius: 3
            Text {
                id: errorLabel
                anchors.fill: parent
                anchors.margins: 6
                text: companyTree.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#9b1c1c"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: companyTree.errorText = ""
            }
        }

        Text {
            visible: companyTree.structure !== null && companyTree.structure.loading
            text: "Loading..."
            textFormat: Text.PlainText
        }

        Button {
            objectName: "tryAgain"
            visible: companyTree.structure !== null && !companyTree.structure.loaded && !companyTree.structure.loading
            text: "Try Againe load DATA"
            onClicked: companyTree.structure.loadData()
        }
    }

    Button {
        objectName: "reloadWarning"
        z: 1
        anchors.right: parent.right
        anchors.top: header.bottom
        visible: companyTree.structure !== null && companyTree.structure.lastError !== ""
                 && !companyTree.structure.loading && companyTree.structure.qel_tree.length > 0
        text: "\u26a0"
        onClicked: companyTree.structure.loadData()
    }

    ListView {
        id: list
        objectName: "treeList"
        anchors.top: header.bottom
        anchors.topMargin: 6
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: companyTree.shownTree
        delegate: CompanyDelegate {
            width: list.width
            company: modelData
            currentPath: companyTree.currentPath
            onPicked: companyTree.select(data)
        }
    }
}
