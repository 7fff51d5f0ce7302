import QtQuick 2.15
import QtQuick.Controls 1.4
import "../js/app.js" as App
import "login"

// Two-factor set-up a Zelo account still needs: the set-up page opens in the
// browser, and "Done" signs in again with the same form.
FocusScope {
    id: page

    property bool configureOpened: false

    Column {
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: 360
        spacing: 14

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Setup Two-Factor Authentication")
            color: "#17324d"
            font.pixelSize: 20
            font.bold: true
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("Your account administrator has enabled two-factor authentication, please configure your authentication application.")
            color: "#4a5d70"
            font.pixelSize: 14
        }
        ErrorList {
            objectName: "configurationErrors"
            width: parent.width
            errors: App.authenticator.errors
        }
        Button {
            objectName: "configureButton"
            width: parent.width
            text: page.configureOpened ? qsTr("Done") : qsTr("Configure")
            onClicked: {
                if (page.configureOpened) {
                    if (!App.authenticator.inProgress)
                        App.authenticator.identity.formLogin();
                    return;
                }
                Qt.openUrlExternally("https://" + App.authenticator.identity.domains().zeloDomain
                                     + "/app/two-factor-auth-conf");
                page.configureOpened = true;
            }
        }
        Button {
            objectName: "configurationBack"
            width: parent.width
            text: qsTr("Back")
            onClicked: App.authenticator.identity.status = "form"
        }
    }
}
