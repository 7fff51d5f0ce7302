import QtQuick 2.15
import QtQuick.Controls 1.4

// The name search of the device list: filters on every change of its text.
TextField {
    id: search

    signal searchChanged(string text)

    placeholderText: qsTr("Search by name")
    onTextChanged: search.searchChanged(text)
}
