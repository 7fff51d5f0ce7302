import QtQuick 2.15

// Covers the console while nobody is signed in, and fades out at login.
Rectangle {
    id: cover

    property bool shown: true
    default property alias content: body.data

    signal fadedOut()

    color: "#f3f5f7"
    opacity: shown ? 1 : 0
    visible: opacity > 0

    Behavior on opacity {
        NumberAnimation {
            duration: 250
            onRunningChanged: {
                if (!running && !cover.shown)
                    cover.fadedOut();
            }
        }
    }

    // Clicks never reach the console underneath.
    MouseArea {
        anchors.fill: parent
    }
    Item {
        id: body

        anchors.fill: parent
    }
}
