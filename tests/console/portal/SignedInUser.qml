import QtQml 2.15
import "../../../console/models"

// The console's user object, signed in by a test, counting its logouts.
User {
    id: user

    property int logouts: 0

    communication: QtObject {
        function setAuthData(data) {
        }
    }
    events: QtObject {
        function emitUserLogined(json) {
        }
        function emitUserLogout() {
        }
    }
    environment: QtObject {
        property string morvaDomain: ""
    }
    onLogedOut: logouts += 1
}
