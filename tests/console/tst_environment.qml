import QtQuick 2.15
import QtTest 1.15
import "../../console/js/EnvironmentData.js" as EnvironmentData

TestCase {
    name: "EnvironmentData"

    function test_parse_data() {
        var production = "{\"name\":\"PRODUCTION\",\"default_location\":\"US1\",\"locations\":{"
            + "\"EUC1\":{\"morvaDomain\":\"eu.morva.test\",\"zeloDomain\":\"eu.zelo.test\",\"locationName\":\"EUC1\"},"
            + "\"US1\":{\"morvaDomain\":\"us.morva.test\",\"zeloDomain\":\"us.zelo.test\",\"locationName\":\"US1\"}}}";
        return [
            { "tag": "not JSON", "text": "{name", "name": "PRODUCTION", "locations": [], "default": "ONPREMISE" },
            { "tag": "empty", "text": "", "name": "PRODUCTION", "locations": [], "default": "ONPREMISE" },
            { "tag": "an array", "text": "[1,2]", "name": "PRODUCTION", "locations": [], "default": "ONPREMISE" },
            { "tag": "name not a text", "text": "{\"name\":7}", "name": "PRODUCTION", "locations": [], "default": "ONPREMISE" },
            { "tag": "production", "text": production, "name": "PRODUCTION", "locations": ["EUC1", "US1"],
              "default": "US1" },
            { "tag": "unknown default gives the first location",
              "text": "{\"name\":\"STAGING\",\"default_location\":\"MARS\",\"locations\":{\"EUC1\":{\"morvaDomain\":\"m\",\"zeloDomain\":\"z\"}}}",
              "name": "STAGING", "locations": ["EUC1"], "default": "EUC1" },
            { "tag": "on-premise default", "text": "{\"name\":\"TEST\",\"default_location\":\"ONPREMISE\",\"locations\":{\"EUC1\":{}}}",
              "name": "TEST", "locations": ["EUC1"], "default": "ONPREMISE" },
            { "tag": "no locations", "text": "{\"name\":\"TEST\",\"default_location\":\"EUC1\"}",
              "name": "TEST", "locations": [], "default": "ONPREMISE" },
            { "tag": "locations that are not objects", "text": "{\"locations\":{\"EUC1\":\"x\",\"US1\":null}}",
              "name": "PRODUCTION", "locations": [], "default": "ONPREMISE" }
        ];
    }

    function test_parse(data) {
        var environment = EnvironmentData.parse(data.text);
        compare(environment.name, data.name);
        compare(Object.keys(environment.locations), data.locations);
        compare(environment.defaultLocationName, data.default);
    }

    function test_titles_and_icons_data() {
        return [
            { "tag": "production Europe", "env": "PRODUCTION", "location": "EUC1", "title": "Europe", "icon": "server_location_eu.png" },
            { "tag": "production USA", "env": "PRODUCTION", "location": "US1", "title": "USA", "icon": "server_location_usa.png" },
            { "tag": "production other", "env": "PRODUCTION", "location": "ONPREMISE", "title": "Europe", "icon": "server_location_eu.png" },
            { "tag": "staging", "env": "STAGING", "location": "EUC1", "title": "DEMO", "icon": "server_location_eu.png" },
            { "tag": "test", "env": "TEST", "location": "EUC1", "title": "CIT", "icon": "server_location_eu.png" },
            { "tag": "preview", "env": "PREVIEW", "location": "EUC1", "title": "RSA", "icon": "server_location_eu.png" },
            { "tag": "staging US1", "env": "STAGING", "location": "US1", "title": "DEMO", "icon": "server_location_eu.png" }
        ];
    }

    function test_titles_and_icons(data) {
        var text = JSON.stringify({ "name": data.env, "locations": { [data.location]: { "morvaDomain": "m", "zeloDomain": "z" } } });
        var location = EnvironmentData.parse(text).locations[data.location];
        compare(location.title, data.title);
        compare(location.icon, data.icon);
    }

    function test_domains_data() {
        return [
            { "tag": "known", "location": "EUC1", "morva": "eu.morva.test", "zelo": "eu.zelo.test" },
            { "tag": "on premise", "location": "ONPREMISE", "morva": "", "zelo": "" },
            { "tag": "unknown", "location": "MARS", "morva": "", "zelo": "" },
            { "tag": "inherited member name", "location": "toString", "morva": "", "zelo": "" }
        ];
    }

    function test_domains(data) {
        var locations = EnvironmentData.parse(
            "{\"locations\":{\"EUC1\":{\"morvaDomain\":\"eu.morva.test\",\"zeloDomain\":\"eu.zelo.test\"}}}").locations;
        var domains = EnvironmentData.domainsOf(locations, data.location);
        compare(domains.morvaDomain, data.morva);
        compare(domains.zeloDomain, data.zelo);
    }
}
