import QtQml 2.15
import "../js/AppSettings.js" as AppSettings
import "../js/EnvironmentData.js" as EnvironmentData
import "../js/Fn.js" as Fn

// The environment and its locations: where the portals of the current
// location are, and whether the environment changed since the last start.
QtObject {
    id: environment

    // The native side's description ("Environments") and the native link that
    // keeps the name of the last start.
    property string description: "{}"
    property var storage: null

    property string name: EnvironmentData.DEFAULT_NAME
    property string previousName: ""
    property var locations: ({})
    property string defaultLocationName: EnvironmentData.ONPREMISE
    property string locationName: EnvironmentData.ONPREMISE
    property string morvaDomain: ""
    property string zeloDomain: ""
    readonly property bool isProduction: name === "PRODUCTION"

    function init() {
        var stored = Fn.parseJson(storage.getData(AppSettings.KEY_ENV), {});
        previousName = Fn.isPlainObject(stored) && typeof stored.name === "string" ? stored.name : "";
        var parsed = EnvironmentData.parse(description);
        name = parsed.name;
        locations = parsed.locations;
        defaultLocationName = parsed.defaultLocationName;
        locationName = defaultLocationName;
        readDomains();
        storage.saveData(AppSettings.KEY_ENV, JSON.stringify({ "name": name }));
    }

    function hasChanged() {
        return name !== previousName;
    }

    function isKnownLocation(location) {
        return EnvironmentData.isKnownLocation(locations, location);
    }

    // The locations in table order, each with its name.
    function locationList() {
        return Object.keys(locations).map(function (location) {
            var entry = Fn.copy(locations[location]);
            entry.name = location;
            return entry;
        });
    }

    function readDomains() {
        var domains = EnvironmentData.domainsOf(locations, locationName);
        morvaDomain = domains.morvaDomain;
        zeloDomain = domains.zeloDomain;
    }

    onLocationNameChanged: readDomains()
}
