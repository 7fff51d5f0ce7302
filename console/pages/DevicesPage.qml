import QtQuick 2.15

// The signed-in technician's devices.
Item {
    id: devicesPage
}
