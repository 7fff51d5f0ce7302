import QtQuick 2.15
import QtQuick.Window 2.15

// A console-sized window that ends its program once its first frame is on screen.
Window {
    width: 645
    height: 545
    visible: true
    color: "#f3f5f7"

    onFrameSwapped: Qt.quit()

    Text {
        anchors.centerIn: parent
        text: "TARVEX Remote Control"
        font.pixelSize: 26
    }
}
