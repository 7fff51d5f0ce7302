pragma Singleton
import QtQml 2.15

// The kinds of portal events, in the console's numbering.
QtObject {
    readonly property int _DEVICE: 1
    readonly property int _COMPANY: 2
    readonly property int _GROUP: 3
    readonly property int _GROUP_LINK: 4
    readonly property int _USER: 5
    readonly property int _ACCESS_SCOPE: 6
    readonly property int _USER_ROLES_LIST: 7

    readonly property var titles: ({ "1": "Device", "2": "Company", "3": "Group", "4": "GroupLink", "6": "AccesScope",
                                      "7": "UserRolesList" })

    function titleOf(type) {
        return titles[String(type)] || "";
    }
}
