import QtQuick 2.15
import QtQuick.Controls 1.4

// A Morva portal's form: the portal's domain, login and password.
Column {
    id: form

    spacing: 12

    LoginField {
        objectName: "morvaDomain"
        label: qsTr("Domain")
    }
    LoginField {
        objectName: "morvaLogin"
        label: qsTr("Login")
    }
    LoginField {
        objectName: "morvaPassword"
        label: qsTr("Password")
        echoMode: TextInput.Password
    }
    CheckBox {
        text: qsTr(" Stay signed in")
    }
    Button {
        width: 320
        text: qsTr("Sign In")
    }
}
