import QtQuick 2.15
import "../js/app.js" as App
import "login"

// The two portal kinds as tabs above the login form: the Zelo platform and
// "Morva Portal". Left and Right switch between them.
FocusScope {
    id: tabs

    property int authMode: App.AuthMode.Zelo

    Keys.onLeftPressed: authMode = App.AuthMode.Zelo
    Keys.onRightPressed: authMode = App.AuthMode.Morva

    Row {
        id: tabRow

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top

        Repeater {
            model: [{ "mode": App.AuthMode.Zelo, "label": qsTr("Zelo Platform") },
                    { "mode": App.AuthMode.Morva, "label": qsTr("Morva Portal") }]
            delegate: LoginTab {
                objectName: "loginTab" + modelData.mode
                text: modelData.label
                selected: tabs.authMode === modelData.mode
                onClicked: {
                    tabs.authMode = modelData.mode;
                    tabs.forceActiveFocus();
                }
            }
        }
    }
    Loader {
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
