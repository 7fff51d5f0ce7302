import QtQuick 2.15

// One company and, while open, its groups.
Column {
    id: delegate

    property var company: ({ "extraData": {}, "nodes": [] })
    property var currentPath: []
    property bool open: company.isOpen === true

    signal picked(var data)

    NodeRow {
        width: delegate.width
        knot: delegate.company.nodes.length === 0 ? "" : (delegate.open ? "\u25be" : "\u25b8")
        label: delegate.company.extraData.name
        selected: delegate.currentPath.length === 1 && delegate.currentPath[0] === delegate.company.extraData.id
        onKnotClicked: delegate.open = !delegate.open
        onClicked: delegate.picked(delegate.company.extraData)
    }

    Repeater {
        model: delegate.open ? delegate.company.nodes : []
        NodeRow {
            width: delegate.width
            indent: 28
            label: modelData.extraData.name
            selected: delegate.currentPath.length === 2 && delegate.currentPath[1] === modelData.extraData.id
            onClicked: delegate.picked(modelData.extraData)
        }
    }
}
