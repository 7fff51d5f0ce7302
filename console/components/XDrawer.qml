import QtQuick 2.15

// A panel that slides in from the left edge of its parent (350 ms) and out
// again (300 ms).
Item {
    id: drawer

    property bool open: false
    default property alias content: panel.data

    function toggle() {
        open = !open;
    }

    clip: true

    Rectangle {
        id: panel
        width: drawer.width
        height: drawer.height
        x: drawer.open ? 0 : -drawer.width
        visible: drawer.open || x > -drawer.width
        color: "#ffffff"
        border.color: "#d0d7de"
        Behavior on x {
            NumberAnimation { duration: drawer.open ? 350 : 300; easing.type: Easing.OutCubic }
        }
    }
}
