import QtQuick 2.15
import QtTest 1.15
import "../../console/js/Base64.js" as Base64

TestCase {
    name: "Base64"

    function test_round_trip_data() {
        return [
            { "tag": "empty", "text": "", "encoded": "" },
            { "tag": "one byte", "text": "a", "encoded": "YQ==" },
            { "tag": "two bytes", "text": "ab", "encoded": "YWI=" },
            { "tag": "three bytes", "text": "abc", "encoded": "YWJj" },
            { "tag": "password", "text": "password", "encoded": "cGFzc3dvcmQ=" },
            { "tag": "umlaut", "text": "Pässwörd", "encoded": "UMOkc3N3w7ZyZA==" },
            { "tag": "three-byte letters", "text": "\u5bc6\u7801", "encoded": "5a+G56CB" },
            { "tag": "outside the basic plane", "text": "key\ud83d\udd11", "encoded": "a2V58J+UkQ==" },
            { "tag": "login and domain", "text": "ann@zelo.testzelo.test", "encoded": "YW5uQHplbG8udGVzdHplbG8udGVzdA==" }
        ];
    }

    function test_round_trip(data) {
        compare(Base64.encode(data.text), data.encoded);
        compare(Base64.decode(data.encoded), data.text);
        compare(Base64.encode(data.text), Qt.btoa(data.text), "the same bytes as Qt's encoder");
    }

    function test_bad_input_data() {
        return [
            { "tag": "not the alphabet", "encoded": "c2Vj*mV0", "text": "" },
            { "tag": "one character too many", "encoded": "YWJjZ", "text": "" },
            { "tag": "undefined", "encoded": undefined, "text": "" },
            { "tag": "broken UTF-8", "encoded": "/w==", "text": "\ufffd" },
            { "tag": "overlong form", "encoded": "wK8=", "text": "\ufffd\ufffd" }
        ];
    }

    function test_bad_input(data) {
        compare(Base64.decode(data.encoded), data.text);
    }
}
