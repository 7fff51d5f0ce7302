import QtQuick 2.15

// The mark of a server location beside its name: a pin in the location's colour.
Item {
    id: mark

    // The location's icon name: "server_location_usa.png" or "server_location_eu.png".
    property string icon: ""

    width: 22
    height: 22
    visible: icon !== ""

    Rectangle {
        anchors.centerIn: parent
        width: 18
        height: 18
        radius: 9
        color: mark.icon === "server_location_usa.png" ? "#b03a48" : "#2f5fa7"

        Rectangle {
            anchors.centerIn: parent
            width: 6
            height: 6
            radius: 3
            color: "white"
        }
    }
}
