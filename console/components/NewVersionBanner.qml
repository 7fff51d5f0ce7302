import QtQuick 2.15
import QtQuick.Controls 1.4
import "../js/misc.js" as Misc

// The bar that tells of a newer version; "Download" opens its page, a double
// click hides the bar.
Rectangle {
    id: banner

    property string version: ""
    property string url: ""
    property bool shown: false

    function announce(newVersion, downloadUrl) {
        version = newVersion;
        url = downloadUrl;
        shown = true;
    }

    visible: shown
    height: 44
    color: "#17324d"

    MouseArea {
        anchors.fill: parent
        onDoubleClicked: banner.shown = false
    }
    Text {
        objectName: "newVersionText"
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.right: downloadButton.left
        anchors.verticalCenter: parent.verticalCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 14
        text: qsTr("New version available %1").arg(banner.version)
    }
    Button {
        id: downloadButton

        objectName: "downloadButton"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Download")
        enabled: Misc.isWebUrl(banner.url)
        onClicked: Qt.openUrlExternally(banner.url)
    }
}
