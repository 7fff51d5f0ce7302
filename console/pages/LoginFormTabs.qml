import QtQuick 2.15
import "../js/app.js" as App
import "login"

// The two portal kinds as tabs above the login form: the Zelo platform and
// "Morva Portal". Left and Right switch between them.
FocusScope {
    id: tabs

    property int authMode: App.authenticator.getFormData().authMode

    function select(mode) {
        authMode = mode;
        forceActiveFocus();
    }

    Keys.onLeftPressed: authMode = App.AuthMode.Zelo
    Keys.onRightPressed: authMode = App.AuthMode.Morva

    Connections {
        target: App.authenticator

        function onInitialized() {
            tabs.authMode = App.authenticator.authMode;
        }
    }

    Row {
        id: tabRow

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top

        LoginTab {
            objectName: "loginTab1"
            text: qsTr("Zelo Platform")
            selected: tabs.authMode === App.AuthMode.Zelo
            onClicked: tabs.select(App.AuthMode.Zelo)
        }
        LoginTab {
            objectName: "loginTab2"
            text: qsTr("Morva Portal")
            selected: tabs.authMode === App.AuthMode.Morva
            onClicked: tabs.select(App.AuthMode.Morva)
        }
    }
    Loader {
        id: formLoader

        objectName: "loginForm"
        anchors.top: tabRow.bottom
        anchors.topMargin: 18
        anchors.horizontalCenter: parent.horizontalCenter
        sourceComponent: tabs.authMode === App.AuthMode.Morva ? morvaForm : zeloForm
    }
    Component {
        id: zeloForm

        ZeloLoginForm {}
    }
    Component {
        id: morvaForm

        MorvaLoginForm {}
    }
}
