import QtQuick 2.15
import QtQuick.Window 2.15

// A console without the service objects the native side calls.
Window {
    Item {
        objectName: "SomethingElse"
    }
}
