.pragma library
.import "Fn.js" as Fn

// The environment the native side describes in "Environments": its name, its
// locations and the location to start with.

var DEFAULT_NAME = "PRODUCTION";
var ONPREMISE = "ONPREMISE";

var TITLES = {
    PRODUCTION: { EUC1: "Europe", US1: "USA" },
    STAGING: "DEMO",
    TEST: "CIT",
    PREVIEW: "RSA"
};

function titleOf(envName, locationName) {
    var titles = TITLES[envName];
    if (typeof titles === "string")
        return titles;
    if (envName === "PRODUCTION")
        return titles[locationName] || "Europe";
    return locationName;
}

function iconOf(envName, locationName) {
    return envName === "PRODUCTION" && locationName === "US1" ? "server_location_usa.png" : "server_location_eu.png";
}

function textMember(object, name) {
    var value = object[name];
    return typeof value === "string" ? value : "";
}

// {name, locations, defaultLocationName}; what does not parse keeps the
// defaults: PRODUCTION, no locations, ONPREMISE.
function parse(environments) {
    var result = { name: DEFAULT_NAME, locations: {}, defaultLocationName: ONPREMISE };
    var root = Fn.parseJson(String(environments), null);
    if (!Fn.isPlainObject(root))
        return result;
    if (typeof root.name === "string" && root.name !== "")
        result.name = root.name;
    var first = "";
    if (Fn.isPlainObject(root.locations)) {
        for (var locationName in root.locations) {
            var location = root.locations[locationName];
            if (!Object.prototype.hasOwnProperty.call(root.locations, locationName) || !Fn.isPlainObject(location))
                continue;
            result.locations[locationName] = {
                morvaDomain: textMember(location, "morvaDomain"),
                zeloDomain: textMember(location, "zeloDomain"),
                title: titleOf(result.name, locationName),
                icon: iconOf(result.name, locationName)
            };
            if (first === "")
                first = locationName;
        }
    }
    var wanted = root.default_location;
    if (typeof wanted === "string" && isKnownLocation(result.locations, wanted))
        result.defaultLocationName = wanted;
    else if (first !== "")
        result.defaultLocationName = first;
    return result;
}

// A location of the table, or ONPREMISE, whose domains the technician types.
function isKnownLocation(locations, name) {
    return name === ONPREMISE || Object.prototype.hasOwnProperty.call(locations, name);
}

// The portal domains of a location; empty for ONPREMISE and unknown names.
function domainsOf(locations, name) {
    var location = Object.prototype.hasOwnProperty.call(locations, name) ? locations[name] : null;
    return { morvaDomain: location ? location.morvaDomain : "", zeloDomain: location ? location.zeloDomain : "" };
}

// The Morva domains of every location, for ordering the history.
function morvaDomains(locations) {
    return Object.keys(locations).map(function (name) { return locations[name].morvaDomain; });
}
