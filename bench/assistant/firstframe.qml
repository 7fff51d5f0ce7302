import QtQuick 2.15
import QtQuick.Window 2.15
import FrameMark 1.0

// A console-sized window that reports its first frame and then ends its program.
Window {
    property bool shown: false

    width: 645
    height: 545
    visible: true
    color: "#f3f5f7"

    onFrameSwapped: {
        if (shown)
            return;
        shown = true;
        FrameMark.reached();
        Qt.quit();
    }

    Text {
        anchors.centerIn: parent
        text: "TARVEX Remote Control"
        font.pixelSize: 26
    }
}
