import QtQuick 2.15
import QtQuick.Controls 1.4
import "../js/app.js" as App
import "login"

// The one-time code of a Zelo sign-in.
FocusScope {
    id: page

    function submit() {
        if (code.text === "") {
            code.error = qsTr("Code field can't be empty");
            return;
        }
        if (!App.authenticator.inProgress)
            App.authenticator.identity.otpLogin(code.text);
    }

    Column {
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: 320
        spacing: 14

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Two-Factor Authentication")
            color: "#17324d"
            font.pixelSize: 20
            font.bold: true
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("Enter the 6-digit verification code")
            color: "#4a5d70"
            font.pixelSize: 14
        }
        ErrorList {
            objectName: "verificationErrors"
            width: parent.width
            errors: App.authenticator.errors
        }
        LoginField {
            id: code

            objectName: "otpCode"
            focus: true
            input.maximumLength: 6
            input.validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
            input.inputMethodHints: Qt.ImhDigitsOnly
            onAccepted: page.submit()
        }
        Button {
            objectName: "otpSubmit"
            width: parent.width
            text: qsTr("Submit")
            onClicked: page.submit()
        }
        Button {
            objectName: "otpBack"
            width: parent.width
            text: qsTr("Back")
            onClicked: App.authenticator.identity.status = "form"
        }
    }
}
