#pragma once

#include "tools/device-sim/devicescript.h"

#include <QHash>
#include <QPair>
#include <QString>

namespace devicesim {

// The answers the devices give, by device and command. A rule for one device
// beats a rule for every device ("*"), which beats the built-in behaviour of a
// willing device; a later rule replaces an earlier one for the same pair. A
// rule without a body answers with the built-in body of its command.
class RuleBook final
{
public:
    RuleBook();

    void add(const QString& device, const QString& command, const AnswerRule& rule);
    AnswerRule find(const QString& device, const QString& command) const;

private:
    QHash<QPair<QString, QString>, AnswerRule> m_rules;
    QHash<QString, AnswerRule> m_builtIn;
};

} // namespace devicesim
