import QtQuick 2.15
import QtQuick.Controls 1.4
import "../js/app.js" as App

// The login page stack: the form, the one-time code or the two-factor set-up,
// as the identity's status says; a busy indicator covers it while a sign-in runs.
FocusScope {
    id: login

    readonly property string status: App.authenticator.status

    Loader {
        id: page

        objectName: "loginPage"
        anchors.fill: parent
        focus: true
        sourceComponent: login.status === "otp_reqired" ? verification
                         : login.status === "conf_reqired" ? configuration : form
    }
    Component {
        id: form

        LoginFormPage {
            focus: true
        }
    }
    Component {
        id: verification

        VerificationPage {
            focus: true
        }
    }
    Component {
        id: configuration

        ConfigurationPage {
            focus: true
        }
    }
    Rectangle {
        objectName: "loginBusy"
        anchors.fill: parent
        visible: App.authenticator.inProgress
        color: "#b3f3f5f7"

        MouseArea {
            anchors.fill: parent
        }
        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
        }
    }
}
