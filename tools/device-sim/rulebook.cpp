/*
 * Holds the answers the simulated devices give to incoming loxi commands. There are scripted
 * rules, keyed by device token and command, and built-in answers of a willing device, keyed by
 * command alone. find tries the device's own rule, then the "*" rule, then the built-in answer,
 * and finally falls back to a bare feature-not-implemented error. Bodies contain ${name}
 * placeholders, which the device fills in when it sends.
 */
#include "tools/device-sim/rulebook.h"

#include <QJsonObject>

namespace devicesim {

namespace {

const QString everyDevice = QStringLiteral("*");

// Kind and delay are left at AnswerRule's defaults; only the body and the follow-up sends are set.
AnswerRule result(const QJsonObject& body, const QList<SendAction>& then = {})
{
    AnswerRule rule;
    rule.body = body;
    rule.then = then;
    return rule;
}

} // namespace

RuleBook::RuleBook()
{
    // A willing device: it speaks both protocols, asks its user, who approves
    // after a moment, and its host is then ready.
    m_builtIn.insert(QStringLiteral("check_point"),
        result({{QStringLiteral("loxi_protocol_ver"), QStringLiteral("1.0")},
                {QStringLiteral("fenn_protocol_ver"), QStringLiteral("0.0")},
                {QStringLiteral("features"),
                 QJsonObject{{QStringLiteral("qel"), QStringLiteral("1.0")},
                             {QStringLiteral("fenn"), QStringLiteral("0.0")}}}}));
    // This is start_loxi's follow-up command. Its target is left empty, so the device sends it to
    // whoever sent start_loxi, 1500 ms after the approving answer.
    SendAction ready;
    ready.command = QStringLiteral("loxi_status");
    ready.delayMs = 1500;
    ready.body = QJsonObject{{QStringLiteral("loxi_status"), QStringLiteral("ready")},
                             {QStringLiteral("status_reason"), QStringLiteral("approved")},
                             {QStringLiteral("session_key"), QStringLiteral("${session_key}")},
                             {QStringLiteral("loxi_token"), QStringLiteral("${loxi_token}")}};
    m_builtIn.insert(QStringLiteral("start_loxi"),
        result({{QStringLiteral("loxi_status"), QStringLiteral("approving")},
                {QStringLiteral("timeout"), 60},
                {QStringLiteral("session_key"), QStringLiteral("${session_key}")},
                {QStringLiteral("loxi_token"), QStringLiteral("${loxi_token}")},
                {QStringLiteral("loxi_protocol_ver"), QStringLiteral("1.0")}},
               {ready}));
    // The answer echoes the requested action back through the ${action} placeholder, which the
    // device takes from the command's body.
    m_builtIn.insert(QStringLiteral("action_loxi"),
        result({{QStringLiteral("action"), QStringLiteral("${action}")},
                {QStringLiteral("action_result"), QStringLiteral("ok")},
                {QStringLiteral("session_key"), QStringLiteral("${session_key}")}}));
}

void RuleBook::add(const QString& device, const QString& command, const AnswerRule& rule)
{
    // QHash::insert replaces any existing rule for the same device and command pair.
    m_rules.insert({device, command}, rule);
}

AnswerRule RuleBook::find(const QString& device, const QString& command) const
{
    auto it = m_rules.constFind({device, command});
    if (it == m_rules.constEnd())
        it = m_rules.constFind({everyDevice, command});
    const auto builtIn = m_builtIn.constFind(command);
    if (it == m_rules.constEnd()) {
        if (builtIn != m_builtIn.constEnd())
            return builtIn.value();
        // A command this device does not know.
        AnswerRule unknown;
        unknown.kind = AnswerRule::Kind::BareError;
        unknown.condition = QStringLiteral("feature-not-implemented");
        return unknown;
    }
    AnswerRule rule = it.value();
    // Only the body is borrowed from the built-in answer. A "*" rule for start_loxi that sets just
    // a delay answers with the built-in approving body, but keeps its own empty follow-up list, so
    // no ready status is sent.
    if (rule.body.isUndefined() && builtIn != m_builtIn.constEnd())
        rule.body = builtIn.value().body;
    return rule;
}

} // namespace devicesim
