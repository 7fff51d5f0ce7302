/*
 * Exercises the three telemetry logger singletons with no sender attached: each test spies on
 * sendEvent and sendOptions through Emitted and inspects the objects that the loggers build.
 * Because the loggers are process-wide, init re-enables all three and clears their stored fields
 * before every function. Tests that move other shared state, such as lastCreatedAt, put it back.
 * Covered are the shared enable and reset rules, how each logger rewrites its options before
 * emitting them, the audit search texts, createdAt stamping and stored fields, and the Sentrel
 * record envelope, priorities and key precedence.
 */
#include "common/telemetry/auditlogger.h"
#include "common/telemetry/rmmlogger.h"
#include "common/telemetry/sentrellogger.h"
#include "tests/support/testmain.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

using telemetry::audit::AuditLogger;
using telemetry::internal::LoggerInterface;
using telemetry::internal::LogProvider;
using telemetry::rmm::RmmLogger;
using telemetry::sentrel::SentrelLogger;

namespace {

// Parses a JSON literal; anything other than a JSON object gives an empty object.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// Records what one logger emits (direct connections: the test runs on the logger's thread).
struct Emitted
{
    // The spies attach at construction, so only emissions after this point are recorded; argument
    // 0 of each is the provider id and argument 1 the JSON object.
    explicit Emitted(LoggerInterface& logger)
        : events(&logger, &LogProvider::sendEvent), options(&logger, &LogProvider::sendOptions)
    {}
    // last() needs at least one recorded emission, so callers use these only after a matching
    // signal.
    QJsonObject lastEvent() const { return events.last().at(1).toJsonObject(); }
    QJsonObject lastOptions() const { return options.last().at(1).toJsonObject(); }
    QSignalSpy events;
    QSignalSpy options;
};

} // namespace

class TestLoggers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    // Declared first so it runs before any other function logs a Sentrel event, since Qt runs test
    // slots in declaration order and the priority count carries across functions.
    void sentrelPrioritiesStartAtOne();
    void idIsTheAddress();
    void enabledOption_data();
    void enabledOption();
    void resetStopsEventsUntilEnabledAgain();
    void rmmOptions_data();
    void rmmOptions();
    void rmmKeepsNoFields();

    void auditSearchTexts_data();
    void auditSearchTexts();
    void auditCreatedAt();
    void auditFields();
    void auditDisabledStampsNothing();

    void sentrelRecord();
    void sentrelKeyPrecedence();
    void sentrelSeverity();
    void sentrelOptions();
    void sentrelFields();
    void sentrelViewerRecord();
};

void TestLoggers::initTestCase()
{
    // Registers the id type with the meta-type system so QSignalSpy can hold the _id argument of
    // both signals; idIsTheAddress checks the registered name.
    LogProvider::registerIdType();
}

void TestLoggers::init()
{
    // Several functions disable loggers or reset them, so each function starts from enabled.
    for (LoggerInterface* logger : std::initializer_list<LoggerInterface*>{
             &AuditLogger::instance(), &RmmLogger::instance(), &SentrelLogger::instance()})
        logger->applyOptions(json(R"({"enabled": true})"));
    // An empty list clears every audit field (see auditFields), but clears nothing for Sentrel
    // (see sentrelFields), so Sentrel's keys are named one by one.
    AuditLogger::instance().removeFields({});
    SentrelLogger::instance().removeFields(
        {QStringLiteral("componentType"), QStringLiteral("prod_name"), QStringLiteral("name")});
}

void TestLoggers::idIsTheAddress()
{
    // The id is the instance's address cast to _id, so distinct loggers get distinct ids.
    QCOMPARE(AuditLogger::instance().id(), reinterpret_cast<LogProvider::_id>(&AuditLogger::instance()));
    QVERIFY(AuditLogger::instance().id() != RmmLogger::instance().id());
    QCOMPARE(&AuditLogger::instance(), &AuditLogger::instance());
    // The _id name is registered as the same meta type as quintptr.
    QCOMPARE(QMetaType::type("LogProvider::_id"), qMetaTypeId<quintptr>());
    QCOMPARE(sizeof(LogProvider::_id), sizeof(void*));
}

void TestLoggers::enabledOption_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<bool>("enabledAfter");
    QTest::addRow("false disables") << QByteArray(R"({"enabled": false})") << false;
    QTest::addRow("true enables") << QByteArray(R"({"enabled": true})") << true;
    // A string "false" is not a bool, so the flag keeps the value init gave it, true.
    QTest::addRow("string leaves it") << QByteArray(R"({"enabled": "false"})") << true;
    // With no enabled key at all the flag is also left as it was.
    QTest::addRow("missing leaves it") << QByteArray(R"({"url": "http://127.0.0.1/"})") << true;
}

void TestLoggers::enabledOption()
{
    QFETCH(QByteArray, options);
    QFETCH(bool, enabledAfter);
    for (LoggerInterface* logger : std::initializer_list<LoggerInterface*>{
             &AuditLogger::instance(), &RmmLogger::instance(), &SentrelLogger::instance()}) {
        Emitted emitted(*logger);
        logger->applyOptions(json(options.constData()));
        // Every applyOptions emits sendOptions exactly once, even when enabled is absent, tagged
        // with the logger's own id.
        QCOMPARE(emitted.options.count(), 1);
        QCOMPARE(emitted.options.last().at(0).value<LogProvider::_id>(), logger->id());
        QCOMPARE(logger->isEnabled(), enabledAfter);
        logger->log(json(R"({"name": "x"})"));
        // An event is emitted only while the logger is enabled.
        QCOMPARE(emitted.events.count(), enabledAfter ? 1 : 0);
    }
}

void TestLoggers::resetStopsEventsUntilEnabledAgain()
{
    for (LoggerInterface* logger : std::initializer_list<LoggerInterface*>{
             &AuditLogger::instance(), &RmmLogger::instance(), &SentrelLogger::instance()}) {
        // Each logger is also a common::Initializer; the cast fails the test otherwise.
        auto* initializer = dynamic_cast<common::Initializer*>(logger);
        QVERIFY(initializer);
        // Marks it initialized first so that the effect of reset can be seen.
        initializer->setInitialized(true);
        initializer->reset();
        QVERIFY(!initializer->isInitialized());
        // reset also disables the logger; events are dropped until enabled:true is applied again.
        QVERIFY(!logger->isEnabled());
        Emitted emitted(*logger);
        logger->log(json(R"({"name": "dropped"})"));
        QCOMPARE(emitted.events.count(), 0);
        logger->applyOptions(json(R"({"enabled": true})"));
        logger->log(json(R"({"name": "sent"})"));
        QCOMPARE(emitted.events.count(), 1);
    }
}

void TestLoggers::rmmOptions_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<QByteArray>("expected");
    // Only url and method pass through; token becomes the rd-api-key header beside a fixed JSON
    // Content-Type, while enabled and unknown keys such as extra are left out.
    QTest::addRow("full")
        << QByteArray(
               R"({"enabled": true, "url": "http://h/rd/log", "method": "post", "token": "T", "extra": 1})")
        << QByteArray(R"({"url": "http://h/rd/log", "method": "post",
                                           "request_header": {"rd-api-key": "T", "Content-Type": "application/json"}})");
    // Missing method and token become empty strings rather than absent keys.
    QTest::addRow("no token") << QByteArray(R"({"url": "http://h/rd/log"})")
                              << QByteArray(R"({"url": "http://h/rd/log", "method": "",
                                               "request_header": {"rd-api-key": "", "Content-Type": "application/json"}})");
    // Values that are not strings are read as empty strings.
    QTest::addRow("not strings") << QByteArray(R"({"url": 5, "method": true, "token": {}})")
                                 << QByteArray(R"({"url": "", "method": "",
                                                  "request_header": {"rd-api-key": "", "Content-Type": "application/json"}})");
}

void TestLoggers::rmmOptions()
{
    QFETCH(QByteArray, options);
    QFETCH(QByteArray, expected);
    Emitted emitted(RmmLogger::instance());
    RmmLogger::instance().applyOptions(json(options.constData()));
    // The whole object is compared, so any extra key in the emitted options fails the row.
    QCOMPARE(emitted.lastOptions(), json(expected.constData()));
}

void TestLoggers::rmmKeepsNoFields()
{
    RmmLogger& logger = RmmLogger::instance();
    // RMM keeps no fields: setFieldValues has no effect, fieldValue reads null, and events go out
    // exactly as given.
    logger.setFieldValues(json(R"({"a": 1})"));
    QVERIFY(logger.fieldValue(QStringLiteral("a")).isNull());
    Emitted emitted(logger);
    logger.log(json(R"({"b": 2})"));
    QCOMPARE(emitted.lastEvent(), json(R"({"b": 2})"));
}

void TestLoggers::auditSearchTexts_data()
{
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QJsonValue>("extraInfoSearch");
    QTest::addColumn<QJsonValue>("oldValueSearch");
    QTest::addColumn<QJsonValue>("newValueSearch");
    // Undefined is what QJsonObject::value returns for a missing key, so this marks a search key
    // that must not be added at all.
    const QJsonValue absent(QJsonValue::Undefined);

    // Items go into as many slots as there are items, by their order; each slot reads as label,
    // space, value, where true reads as enable, and slots are joined by single spaces. Here order
    // 0 gives "Quality 3" and order 1 gives "Sound enable".
    QTest::addRow("items in their order")
        << QByteArray(R"({"extraInfo": {"a": {"label": "Sound", "value": true, "order": 1},
                                       "b": {"label": "Quality", "value": 3, "order": 0}}})")
        << QJsonValue("Quality 3 Sound enable") << absent << absent;
    QTest::addRow("no items") << QByteArray(R"({"extraInfo": {}})") << absent << absent << absent;
    QTest::addRow("not an object") << QByteArray(R"({"extraInfo": "text"})") << absent << absent << absent;
    // false reads as disable and a string value is used as it is.
    QTest::addRow("false and a text")
        << QByteArray(R"({"extraInfo": {"a": {"label": "Audio", "value": false, "order": 0},
                                       "b": {"label": "Mode", "value": "fit", "order": 1}}})")
        << QJsonValue("Audio disable Mode fit") << absent << absent;
    // Both items claim slot 0; b is taken later and overwrites a. The unfilled slot 1 still
    // contributes its own space: "B 2" + " " + " " gives "B 2  ".
    QTest::addRow("same order: later key wins, empty slot")
        << QByteArray(R"({"extraInfo": {"a": {"label": "A", "value": "1", "order": 0},
                                       "b": {"label": "B", "value": "2", "order": 0}}})")
        << QJsonValue("B 2  ") << absent << absent;
    // With two items there are slots 0 and 1, so order 2 is dropped: empty slot 0 " ", separator,
    // then "B y" gives "  B y".
    QTest::addRow("order past the slots is left out")
        << QByteArray(R"({"extraInfo": {"a": {"label": "A", "value": "x", "order": 2},
                                       "b": {"label": "B", "value": "y", "order": 1}}})")
        << QJsonValue("  B y") << absent << absent;
    // Both orders fall outside the slots, so two empty slots of one space each plus the separator
    // give three spaces.
    QTest::addRow("negative and huge orders are left out")
        << QByteArray(R"({"extraInfo": {"a": {"label": "A", "value": "x", "order": -1},
                                       "b": {"label": "B", "value": "y", "order": 2147483647}}})")
        << QJsonValue("   ") << absent << absent;
    // An item without order goes to slot 0, and 7.0 is printed as the integer 7.
    QTest::addRow("missing order is slot 0, number reads as int")
        << QByteArray(R"({"extraInfo": {"a": {"label": "L", "value": 7.0}}})") << QJsonValue("L 7") << absent
        << absent;
    // Member values of oldValue and newValue are joined by spaces in key order.
    QTest::addRow("old and new values")
        << QByteArray(R"({"oldValue": {"a": "high", "b": "on"}, "newValue": {"a": "low", "b": "off"}})")
        << absent << QJsonValue("high on") << QJsonValue("low off");
    // The number member becomes an empty string between two separators: "x" + " " + "" + " " + "y"
    // is "x  y".
    QTest::addRow("number member gives an empty string")
        << QByteArray(R"({"oldValue": {"a": "x", "b": 1, "c": "y"}, "newValue": {}})") << absent
        << QJsonValue("x  y") << absent;
}

void TestLoggers::auditSearchTexts()
{
    QFETCH(QByteArray, event);
    QFETCH(QJsonValue, extraInfoSearch);
    QFETCH(QJsonValue, oldValueSearch);
    QFETCH(QJsonValue, newValueSearch);
    Emitted emitted(AuditLogger::instance());
    AuditLogger::instance().log(json(event.constData()));
    const QJsonObject sent = emitted.lastEvent();
    // Rows with absent expect the key to be missing, not empty.
    QCOMPARE(sent.value(QStringLiteral("extraInfoSearch")), extraInfoSearch);
    QCOMPARE(sent.value(QStringLiteral("oldValueSearch")), oldValueSearch);
    QCOMPARE(sent.value(QStringLiteral("newValueSearch")), newValueSearch);
    // Every key the caller gave must come out unchanged next to the added search texts.
    const QJsonObject given = json(event.constData());
    for (auto it = given.constBegin(); it != given.constEnd(); ++it)
        QCOMPARE(sent.value(it.key()), it.value());
}

void TestLoggers::auditCreatedAt()
{
    AuditLogger& logger = AuditLogger::instance();
    Emitted emitted(logger);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // A caller's createdAt is overwritten: the first stamp is at least the time taken before the
    // call, not 1.
    logger.log(json(R"({"createdAt": 1})"));
    logger.log(json(R"({})"));
    const qint64 first =
        emitted.events.at(0).at(1).toJsonObject().value(QStringLiteral("createdAt")).toVariant().toLongLong();
    const qint64 second =
        emitted.events.at(1).at(1).toJsonObject().value(QStringLiteral("createdAt")).toVariant().toLongLong();
    QVERIFY(first >= before);
    // Stamps strictly increase even when both calls fall in the same millisecond.
    QVERIFY(second > first);
    QCOMPARE(logger.lastCreatedAt(), second);

    // A clock set back: the stamp goes on from the last one.
    const qint64 ahead = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
    logger.setLastCreatedAt(ahead);
    logger.log(json(R"({})"));
    logger.log(json(R"({})"));
    QCOMPARE(
        emitted.events.at(2).at(1).toJsonObject().value(QStringLiteral("createdAt")).toVariant().toLongLong(),
        ahead + 1);
    QCOMPARE(
        emitted.events.at(3).at(1).toJsonObject().value(QStringLiteral("createdAt")).toVariant().toLongLong(),
        ahead + 2);
    // Sets lastCreatedAt back to 0 so the value an hour ahead does not carry into later functions
    // on this singleton.
    logger.setLastCreatedAt(0);
}

void TestLoggers::auditFields()
{
    AuditLogger& logger = AuditLogger::instance();
    // A null value is still stored under its key: fieldValue reads null and events carry the key;
    // a key never stored also reads null.
    logger.setFieldValues(json(R"({"componentType": 2, "objectName": "kept", "gone": null})"));
    QCOMPARE(logger.fieldValue(QStringLiteral("componentType")), QJsonValue(2));
    QVERIFY(logger.fieldValue(QStringLiteral("gone")).isNull());
    QVERIFY(logger.fieldValue(QStringLiteral("missing")).isNull());

    Emitted emitted(logger);
    logger.log(json(R"({"componentType": 9, "actionType": 4})"));
    // A stored field wins over the caller's value, 9 becomes 2, while keys without a stored field,
    // such as actionType, pass through.
    QCOMPARE(emitted.lastEvent().value(QStringLiteral("componentType")), QJsonValue(2));
    QCOMPARE(emitted.lastEvent().value(QStringLiteral("actionType")), QJsonValue(4));
    QCOMPARE(emitted.lastEvent().value(QStringLiteral("objectName")), QJsonValue("kept"));
    QVERIFY(emitted.lastEvent().contains(QStringLiteral("gone")));

    // Removing a name that is not stored changes nothing.
    logger.removeFields({QStringLiteral("notStored")});
    QCOMPARE(logger.fieldValue(QStringLiteral("objectName")), QJsonValue("kept"));
    logger.removeFields({QStringLiteral("objectName")});
    QVERIFY(logger.fieldValue(QStringLiteral("objectName")).isNull());
    QCOMPARE(logger.fieldValue(QStringLiteral("componentType")), QJsonValue(2));
    // An empty list clears every stored audit field.
    logger.removeFields({});
    QVERIFY(logger.fieldValue(QStringLiteral("componentType")).isNull());
}

void TestLoggers::auditDisabledStampsNothing()
{
    AuditLogger& logger = AuditLogger::instance();
    // Makes sure a stamp exists before the logger is disabled.
    logger.log(json(R"({})"));
    const qint64 last = logger.lastCreatedAt();
    logger.applyOptions(json(R"({"enabled": false})"));
    Emitted emitted(logger);
    logger.log(json(R"({})"));
    QCOMPARE(emitted.events.count(), 0);
    // A dropped event must not advance the stamp.
    QCOMPARE(logger.lastCreatedAt(), last);
}

void TestLoggers::sentrelPrioritiesStartAtOne()
{
    SentrelLogger& logger = SentrelLogger::instance();
    Emitted emitted(logger);
    logger.logEvent(QStringLiteral("first"), QStringLiteral("test"));
    logger.applyOptions(json(R"({"enabled": false})"));
    logger.logEvent(QStringLiteral("dropped"), QStringLiteral("test"));
    logger.applyOptions(json(R"({"enabled": true})"));
    logger.logEvent(QStringLiteral("second"), QStringLiteral("test"));
    QCOMPARE(emitted.events.count(), 2);
    QCOMPARE(emitted.events.at(0)
                 .at(1)
                 .toJsonObject()
                 .value(QStringLiteral("keyValue"))
                 .toObject()
                 .value(QStringLiteral("priority")),
             QJsonValue(1));
    QCOMPARE(emitted.events.at(1)
                 .at(1)
                 .toJsonObject()
                 .value(QStringLiteral("keyValue"))
                 .toObject()
                 .value(QStringLiteral("priority")),
             QJsonValue(2));
}

void TestLoggers::sentrelRecord()
{
    SentrelLogger& logger = SentrelLogger::instance();
    // Positions, as the checks below show: vendor, product name, app name, version, a user value
    // that must never be sent, and host.
    logger.setSourceInfo({QStringLiteral("TARVEX"), QStringLiteral("Product"), QStringLiteral("Kestrane"),
                          QStringLiteral("1.2.3"), QStringLiteral("someone"), QStringLiteral("box")});
    Emitted emitted(logger);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    logger.logEvent(QStringLiteral("started"), QStringLiteral("app"));
    const QJsonObject record = emitted.lastEvent();
    const QJsonObject event = record.value(QStringLiteral("keyValue")).toObject();

    // QJsonObject keys come back sorted, so this pins the exact set of envelope keys.
    QCOMPARE(record.keys(), (QStringList{"host", "keyValue", "log", "source", "time", "vendor", "version"}));
    QCOMPARE(record.value(QStringLiteral("host")), QJsonValue("box"));
    QCOMPARE(record.value(QStringLiteral("vendor")), QJsonValue("TARVEX"));
    // source is always "Default" and log an empty string here, whatever the source info holds.
    QCOMPARE(record.value(QStringLiteral("source")), QJsonValue("Default"));
    QCOMPARE(record.value(QStringLiteral("version")), QJsonValue("1.2.3"));
    QCOMPARE(record.value(QStringLiteral("log")), QJsonValue(""));
    // The envelope time mirrors the event's agent_time.
    QCOMPARE(record.value(QStringLiteral("time")), event.value(QStringLiteral("agent_time")));
    QVERIFY(event.value(QStringLiteral("agent_time")).toVariant().toLongLong() >= before);

    QCOMPARE(event.value(QStringLiteral("type")), QJsonValue("event"));
    QCOMPARE(event.value(QStringLiteral("src_host")), QJsonValue("box"));
    QCOMPARE(event.value(QStringLiteral("prod_name")), QJsonValue("Product"));
    QCOMPARE(event.value(QStringLiteral("app_name")), QJsonValue("Kestrane"));
    QCOMPARE(event.value(QStringLiteral("name")), QJsonValue("started"));
    QCOMPARE(event.value(QStringLiteral("category")), QJsonValue("app"));
    // logEvent sends severity 6.
    QCOMPARE(event.value(QStringLiteral("severity")), QJsonValue(6));
    // The user value from the source info appears nowhere in the serialised record.
    QVERIFY(!QJsonDocument(record).toJson().contains("someone"));
}

void TestLoggers::sentrelKeyPrecedence()
{
    SentrelLogger& logger = SentrelLogger::instance();
    // Stored fields replace values the logger fills in itself (prod_name), but caller keys win
    // over stored fields (name).
    logger.setFieldValues(json(R"({"prod_name": "from field", "name": "field name", "componentType": 2})"));
    Emitted emitted(logger);
    // priority, type and agent_time from the caller are kept instead of being generated, and the
    // envelope time follows agent_time, here 5.
    logger.log(json(R"({"name": "caller", "priority": 77, "type": "mine", "agent_time": 5})"));
    const QJsonObject record = emitted.lastEvent();
    const QJsonObject event = record.value(QStringLiteral("keyValue")).toObject();
    QCOMPARE(event.value(QStringLiteral("prod_name")), QJsonValue("from field"));
    QCOMPARE(event.value(QStringLiteral("name")), QJsonValue("caller"));
    QCOMPARE(event.value(QStringLiteral("componentType")), QJsonValue(2));
    QCOMPARE(event.value(QStringLiteral("priority")), QJsonValue(77));
    QCOMPARE(event.value(QStringLiteral("type")), QJsonValue("mine"));
    QCOMPARE(record.value(QStringLiteral("time")), QJsonValue(5));
}

void TestLoggers::sentrelSeverity()
{
    SentrelLogger& logger = SentrelLogger::instance();
    Emitted emitted(logger);
    // The severity is forced by the call: logWarning sends 4 and logInfo sends 6, whatever the
    // caller passed.
    logger.logWarning(json(R"({"name": "w", "severity": 6})"));
    logger.logInfo(json(R"({"name": "i", "severity": 4})"));
    QCOMPARE(emitted.events.at(0)
                 .at(1)
                 .toJsonObject()
                 .value(QStringLiteral("keyValue"))
                 .toObject()
                 .value(QStringLiteral("severity")),
             QJsonValue(4));
    QCOMPARE(emitted.events.at(1)
                 .at(1)
                 .toJsonObject()
                 .value(QStringLiteral("keyValue"))
                 .toObject()
                 .value(QStringLiteral("severity")),
             QJsonValue(6));
}

void TestLoggers::sentrelOptions()
{
    Emitted emitted(SentrelLogger::instance());
    // The given request_header is replaced by one holding only tokenParam, taken from token; the
    // other keys, enabled included, are passed on unchanged.
    SentrelLogger::instance().applyOptions(
        json(R"({"host": "h", "url": "http://h/eventlogcollector/insert", "token": "abc", "enabled": true,
                 "request_header": {"rd-api-key": "leak"}})"));
    QCOMPARE(emitted.lastOptions(),
             json(R"({"host": "h", "url": "http://h/eventlogcollector/insert", "token": "abc",
                                             "enabled": true, "request_header": {"tokenParam": "abc"}})"));
    // A token that is not a string gives an empty tokenParam.
    SentrelLogger::instance().applyOptions(json(R"({"token": 12})"));
    QCOMPARE(emitted.lastOptions().value(QStringLiteral("request_header")),
             QJsonValue(json(R"({"tokenParam": ""})")));
}

void TestLoggers::sentrelFields()
{
    SentrelLogger& logger = SentrelLogger::instance();
    // Unlike the audit logger, a missing Sentrel field reads as an empty string, not null.
    QCOMPARE(logger.fieldValue(QStringLiteral("missing")), QJsonValue(QString()));
    logger.setFieldValues(json(R"({"name": null})"));
    QVERIFY(logger.fieldValue(QStringLiteral("name")).isNull());
    // An empty list removes nothing here, so the stored null stays.
    logger.removeFields({});
    QVERIFY(logger.fieldValue(QStringLiteral("name")).isNull());
    logger.removeFields({QStringLiteral("name")});
    QCOMPARE(logger.fieldValue(QStringLiteral("name")), QJsonValue(QString()));
}

void TestLoggers::sentrelViewerRecord()
{
    SentrelLogger& logger = SentrelLogger::instance();
    logger.setFieldValues(json(R"({"componentType": 2, "prod_name": "controller field"})"));
    QJsonObject fromViewer =
        json(R"({"type": "event", "src_host": "viewerhost", "prod_name": "Viewer product",
                                      "app_name": "Ombrel", "agent_time": 42, "priority": 9, "name": "frame"})");
    // buildEvent completes a record already built by the viewer in place: the viewer's priority,
    // agent_time, app_name and prod_name are kept, even against a stored prod_name field, while
    // componentType, which it lacks, is added from the stored fields.
    logger.buildEvent(fromViewer);
    QCOMPARE(fromViewer.value(QStringLiteral("priority")), QJsonValue(9));
    QCOMPARE(fromViewer.value(QStringLiteral("agent_time")), QJsonValue(42));
    QCOMPARE(fromViewer.value(QStringLiteral("app_name")), QJsonValue("Ombrel"));
    QCOMPARE(fromViewer.value(QStringLiteral("prod_name")), QJsonValue("Viewer product"));
    QCOMPARE(fromViewer.value(QStringLiteral("componentType")), QJsonValue(2));
}

KESTRANE_TEST_MAIN(TestLoggers)
#include "tst_loggers.moc"
