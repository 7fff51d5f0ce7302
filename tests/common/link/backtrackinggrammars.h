#pragma once

#include <QRegularExpression>

// The link, params and TURN grammars in their first, backtracking form: the
// reference that the linear matchers are checked against, on short inputs only
// (the link form needs exponential time on a near-miss, the TURN form cubic).
namespace backtrackinggrammars {

inline const QRegularExpression& link()
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(
            "([a-zA-Z]+)://"
            "([a-zA-Z0-9]+(-[a-zA-Z0-9]+)*)+(\\.([a-zA-Z0-9]+(-[a-zA-Z0-9\\x{200C}\\x{200B}]+)*))*"
            "@([a-zA-Z0-9]+(-[a-zA-Z0-9]+)*)+(\\.([a-zA-Z0-9]+(-[a-zA-Z0-9\\x{200C}\\x{200B}]+)*))*/"
            "?(\\?.+)?")),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

inline const QRegularExpression& params()
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("([^&^=]+=[^&]+){1}(&[^&^=]+=[^&]+)*")));
    return pattern;
}

// Searching, anchored at the end only.
inline const QRegularExpression& turn()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\s*turn:([^+]+)\\+?\\[([^|]+)\\|([^\\]]+)\\]\\z"));
    return pattern;
}

} // namespace backtrackinggrammars
