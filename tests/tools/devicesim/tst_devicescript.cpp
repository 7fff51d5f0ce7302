/*
 * Tests script-line parsing and the rule book on their own, with no server. Each bad line must
 * give a ScriptError whose message holds a telltale fragment, and well-formed lines give a
 * ScriptLine whose fields are checked one by one. Blank and comment lines give monostate.
 * Placeholder filling is run over nested JSON. The rule book is checked for its defaults and for
 * how a device-specific rule ranks against a "*" rule.
 */
#include "tests/support/testmain.h"
#include "tools/device-sim/devicescript.h"
#include "tools/device-sim/rulebook.h"

#include <QJsonObject>
#include <QtTest>

using namespace devicesim;

// Script lines: what each one means, and a clear refusal of each bad one.
class TestDeviceScript : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void badLines_data();
    void badLines();
    void rules();
    void sends();
    void placeholders_data();
    void placeholders();
    void ruleBookOrder();
};

void TestDeviceScript::badLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("error");
    // The error column is matched as a substring, so each row checks that the message names the
    // problem (a key, a value) without pinning its full wording.
    QTest::addRow("not JSON") << QByteArray("{\"on\": ") << "not JSON";
    QTest::addRow("array") << QByteArray("[1]") << "JSON object";
    QTest::addRow("neither on nor send") << QByteArray(R"({"device": "a"})") << "either";
    QTest::addRow("both on and send") << QByteArray(R"({"on": "x", "send": "y", "device": "a"})") << "either";
    QTest::addRow("send to every device") << QByteArray(R"({"send": "loxi_status"})") << "one device";
    QTest::addRow("empty device") << QByteArray(R"({"device": "", "on": "x"})") << "must not be empty";
    QTest::addRow("device not a string") << QByteArray(R"({"device": 7, "on": "x"})") << "\"device\"";
    QTest::addRow("empty command") << QByteArray(R"({"on": ""})") << "command name";
    QTest::addRow("unknown answer") << QByteArray(R"({"on": "x", "answer": "maybe"})") << "\"answer\"";
    // A misspelt key is refused rather than ignored, and the message quotes it.
    QTest::addRow("unknown key") << QByteArray(R"({"on": "x", "anwser": "none"})") << "unknown key \"anwser\"";
    // Three delays are refused: below zero, not a whole number, and 1e12, which is whole but too
    // large. Each message must mention delayMs.
    QTest::addRow("negative delay") << QByteArray(R"({"on": "x", "delayMs": -1})") << "delayMs";
    QTest::addRow("fractional delay") << QByteArray(R"({"on": "x", "delayMs": 1.5})") << "delayMs";
    QTest::addRow("huge delay") << QByteArray(R"({"on": "x", "delayMs": 1e12})") << "delayMs";
    QTest::addRow("body a number") << QByteArray(R"({"on": "x", "body": 3})") << "\"body\"";
    // A condition holding angle brackets is refused, even on an error answer.
    QTest::addRow("condition with markup") << QByteArray(R"({"on": "x", "answer": "error", "condition": "a><b"})")
                                           << "condition";
    QTest::addRow("then not an array") << QByteArray(R"({"on": "x", "then": {}})") << "\"then\"";
    QTest::addRow("then item not an object") << QByteArray(R"({"on": "x", "then": [1]})") << "\"then\"";
    // A "then" item without "send" gets the same "command name" message as an empty "on".
    QTest::addRow("then item without send") << QByteArray(R"({"on": "x", "then": [{"body": {}}]})")
                                            << "command name";
    // "type" is accepted on send lines, but "result" is refused as its value. sends shows that
    // "set" is the default.
    QTest::addRow("send type") << QByteArray(R"({"device": "a", "send": "s", "type": "result"})") << "\"type\"";
}

void TestDeviceScript::badLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, error);
    const ParsedLine parsed = parseScriptLine(line);
    // std::get_if gives null unless the variant holds a ScriptError, so QVERIFY2 fails and shows
    // the offending line.
    const auto* refused = std::get_if<ScriptError>(&parsed);
    QVERIFY2(refused, line.constData());
    QVERIFY2(refused->message.contains(error), qPrintable(refused->message));
}

void TestDeviceScript::rules()
{
    // Whitespace-only lines and lines starting with # parse to monostate: neither a rule nor an
    // error.
    QVERIFY(std::holds_alternative<std::monostate>(parseScriptLine("   ")));
    QVERIFY(std::holds_alternative<std::monostate>(parseScriptLine("# a comment")));

    // One line that uses every rule key. The JSON runs over several lines inside the raw string,
    // so embedded newlines must parse. The "then" body "{broken" stays a JSON string and is not
    // parsed.
    const ParsedLine parsed = parseScriptLine(
        R"({"device": "DEV1", "on": "start_loxi", "answer": "error", "condition": "item-not-found",
            "body": {"loxi_status": "busy"}, "delayMs": 40,
            "then": [{"send": "loxi_status", "body": "{broken", "delayMs": 5, "type": "get"}]})");
    const auto* line = std::get_if<ScriptLine>(&parsed);
    QVERIFY(line);
    // "DEV1" is given and "dev1" is stored.
    QCOMPARE(line->device, "dev1"); // servers lower-case nodes
    QCOMPARE(*line->on, "start_loxi");
    QCOMPARE(line->answer.kind, AnswerRule::Kind::Error);
    QCOMPARE(line->answer.condition, "item-not-found");
    QCOMPARE(line->answer.body.toObject().value("loxi_status").toString(), "busy");
    QCOMPARE(line->answer.delayMs, 40);
    QCOMPARE(line->answer.then.size(), 1);
    QCOMPARE(line->answer.then.at(0).body.toString(), "{broken");
    QCOMPARE(line->answer.then.at(0).iqType, "get");
    QCOMPARE(line->answer.then.at(0).delayMs, 5);
    // A line with "on" leaves send empty; sends checks the reverse.
    QVERIFY(!line->send);
}

void TestDeviceScript::sends()
{
    const ParsedLine parsed = parseScriptLine(R"({"device": "dev1", "send": "loxi_status", "to": "a@b/c"})");
    const auto* line = std::get_if<ScriptLine>(&parsed);
    QVERIFY(line && line->send);
    QCOMPARE(line->send->command, "loxi_status");
    // With no "type" key the type is "set". With no "body" the body stays undefined rather than an
    // empty object.
    QCOMPARE(line->send->iqType, "set");
    QCOMPARE(line->send->to, "a@b/c");
    QVERIFY(line->send->body.isUndefined());
}

void TestDeviceScript::placeholders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("filled");
    QTest::addRow("whole") << "${session_key}" << "K1";
    QTest::addRow("inside") << "a-${token}-b" << "a-dev-b";
    // A name missing from the values, or a "${" without a closing brace, is left exactly as
    // written.
    QTest::addRow("unknown kept") << "${nope}" << "${nope}";
    QTest::addRow("unclosed kept") << "x${token" << "x${token";
    // A filled-in value is never read again as a placeholder.
    QTest::addRow("value with a placeholder") << "${evil}" << "${token}";
    // Every occurrence is replaced, even back to back.
    QTest::addRow("two") << "${token}${token}" << "devdev";
}

void TestDeviceScript::placeholders()
{
    QFETCH(QString, text);
    QFETCH(QString, filled);
    const QHash<QString, QString> values{{"session_key", "K1"}, {"token", "dev"}, {"evil", "${token}"}};
    // The text sits inside an array under a key that itself looks like a placeholder. The lookup
    // uses "${token}" literally, so object keys must come through unfilled while string values
    // nested in arrays are filled.
    const QJsonValue result = fillPlaceholders(QJsonObject{{"${token}", QJsonArray{text}}}, values);
    QCOMPARE(result.toObject().value("${token}").toArray().at(0).toString(), filled);
}

void TestDeviceScript::ruleBookOrder()
{
    RuleBook book;
    // Defaults before any add: check_point gets a result, and host_info gets a bare error with
    // feature-not-implemented.
    QCOMPARE(book.find("dev", "check_point").kind, AnswerRule::Kind::Result);
    QCOMPARE(book.find("dev", "host_info").kind, AnswerRule::Kind::BareError);
    QCOMPARE(book.find("dev", "host_info").condition, "feature-not-implemented");

    AnswerRule silent;
    silent.kind = AnswerRule::Kind::None;
    book.add("*", "start_loxi", silent);
    AnswerRule busy;
    busy.kind = AnswerRule::Kind::Error;
    book.add("dev", "start_loxi", busy);
    // "other" has no rule of its own and falls back to the "*" rule. "dev" gets its own rule
    // although "*" was added first, so the specific rule wins whatever the order of adding.
    QCOMPARE(book.find("other", "start_loxi").kind, AnswerRule::Kind::None);
    QCOMPARE(book.find("dev", "start_loxi").kind, AnswerRule::Kind::Error);
    // Without a body of its own an answer carries the command's usual body.
    QCOMPARE(book.find("dev", "start_loxi").body.toObject().value("loxi_token").toString(), "${loxi_token}");
}

KESTRANE_TEST_MAIN(TestDeviceScript)
#include "tst_devicescript.moc"
