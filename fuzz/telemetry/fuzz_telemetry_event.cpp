// Builds events of every shape a viewer could forward ("LOG_AUDIT", and the
// "keyValue" of "LOG_SENTREL") and passes them through the controller's audit
// and Sentrel loggers. Checks what every completed event must hold: the caller's
// keys kept, a fresh and growing "createdAt", search texts only where their
// source has members. The events are built from the input rather than parsed,
// so that the loggers' own handling is what gets explored.

#include "common/telemetry/auditlogger.h"
#include "common/telemetry/sentrellogger.h"

#include <QJsonArray>
#include <QJsonObject>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>

using telemetry::audit::AuditLogger;
using telemetry::internal::LogProvider;
using telemetry::sentrel::SentrelLogger;

namespace {

// Holds the last event the audit logger emitted. It is cleared before each log call, so if no
// event is emitted its createdAt reads as 0.
QJsonObject lastAudit;

QString text(FuzzedDataProvider& input)
{
    // Up to 16 bytes; invalid UTF-8 is replaced during decoding, not rejected.
    const std::string bytes = input.ConsumeRandomLengthString(16);
    return QString::fromUtf8(bytes.data(), int(bytes.size()));
}

// Seven kinds, including one-item arrays and one-member objects, so non-scalar values show up
// where a logger expects a scalar.
QJsonValue scalar(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange(0, 6)) {
    case 0:
        return input.ConsumeBool();
    case 1:
        return input.ConsumeIntegral<int>();
    case 2:
        return input.ConsumeFloatingPoint<double>();
    case 3:
        return QJsonValue();
    case 4:
        return QJsonArray{text(input)};
    case 5:
        return QJsonObject{{text(input), text(input)}};
    default:
        return text(input);
    }
}

// Each of label, value and order is present or absent by a coin toss; order is mostly an integer
// from -2 to 12, and otherwise any scalar.
QJsonObject extraInfoItem(FuzzedDataProvider& input)
{
    QJsonObject item;
    if (input.ConsumeBool())
        item.insert(QStringLiteral("label"), input.ConsumeBool() ? QJsonValue(text(input)) : scalar(input));
    if (input.ConsumeBool())
        item.insert(QStringLiteral("value"), scalar(input));
    if (input.ConsumeBool()) {
        item.insert(QStringLiteral("order"),
                    input.ConsumeBool() ? QJsonValue(input.ConsumeIntegralInRange(-2, 12)) : scalar(input));
    }
    return item;
}

// Keys are added until the input is used up, and a repeated key replaces the earlier value. Shape
// 0 gives a scalar, 1 an object of extraInfo-like items, and 2 an object of scalars.
QJsonObject event(FuzzedDataProvider& input)
{
    QJsonObject result;
    static const QStringList keys = {"extraInfo",  "oldValue", "newValue", "createdAt", "priority",
                                     "agent_time", "type",     "name",     "severity",  "componentType"};
    while (input.remaining_bytes() > 0) {
        const QString key = input.ConsumeBool()
                                ? keys.at(input.ConsumeIntegralInRange(0, int(keys.size()) - 1))
                                : text(input);
        const int shape = input.ConsumeIntegralInRange(0, 2);
        if (shape == 0) {
            result.insert(key, scalar(input));
            continue;
        }
        QJsonObject members;
        const int count = input.ConsumeIntegralInRange(0, 10);
        for (int i = 0; i < count; ++i)
            members.insert(text(input), shape == 1 ? QJsonValue(extraInfoItem(input)) : scalar(input));
        result.insert(key, members);
    }
    return result;
}

// Keys named in replaced may be rewritten by the logger; every other given key must come back
// equal.
void checkKept(const QJsonObject& given, const QJsonObject& completed, const QStringList& replaced)
{
    for (auto it = given.constBegin(); it != given.constEnd(); ++it) {
        if (!replaced.contains(it.key()) && completed.value(it.key()) != it.value())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initializer runs only on the first call, so there is one connection and not one
    // more per input.
    static const bool connected = [] {
        QObject::connect(&AuditLogger::instance(), &LogProvider::sendEvent, &AuditLogger::instance(),
                         [](LogProvider::_id, const QJsonObject& completed) { lastAudit = completed; });
        return true;
    }();
    Q_UNUSED(connected)

    FuzzedDataProvider input(data, size);
    const QJsonObject given = event(input);

    // The new createdAt must exceed the logger's last one, even when the given event carries its
    // own createdAt.
    const qint64 before = AuditLogger::instance().lastCreatedAt();
    lastAudit = {};
    AuditLogger::instance().log(given);
    if (lastAudit.value(QStringLiteral("createdAt")).toVariant().toLongLong() <= before)
        std::abort();
    checkKept(given, lastAudit,
              {QStringLiteral("createdAt"), QStringLiteral("extraInfoSearch"),
               QStringLiteral("oldValueSearch"), QStringLiteral("newValueSearch")});
    const QJsonValue extraInfo = given.value(QStringLiteral("extraInfo"));
    // extraInfoSearch must be present exactly when extraInfo is a non-empty object.
    const bool expectSearch = extraInfo.isObject() && !extraInfo.toObject().isEmpty();
    if (lastAudit.contains(QStringLiteral("extraInfoSearch")) != expectSearch)
        std::abort();

    // Sentrel works on a copy and its replaced list is empty, so every given key, including a
    // given priority or agent_time, must survive.
    QJsonObject completed = given;
    SentrelLogger::instance().buildEvent(completed);
    checkKept(given, completed, {});
    if (!completed.contains(QStringLiteral("priority")) || !completed.contains(QStringLiteral("agent_time")))
        std::abort();
    // The envelope's keyValue must be exactly the completed event.
    if (SentrelLogger::instance().buildEnvelope(completed).value(QStringLiteral("keyValue")).toObject() !=
        completed)
        std::abort();
    return 0;
}
