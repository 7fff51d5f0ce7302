import QtQuick 2.15
import "../js/app.js" as App
import "login"

// The login form: the errors of the last attempt above the two tabs.
FocusScope {
    id: page

    ErrorList {
        id: errorList

        objectName: "loginErrors"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: 420
        errors: App.authenticator.errors
    }
    LoginFormTabs {
        id: tabs

        objectName: "loginTabs"
        anchors.top: errorList.bottom
        anchors.topMargin: errorList.errors.length > 0 ? 8 : 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        focus: true
    }
}
