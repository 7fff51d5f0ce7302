#include "common/link/linkpatterns.h"

#include <QRegularExpression>

namespace linkgrammar {

const QRegularExpression& linkPattern()
{
    static const QRegularExpression pattern = [] {
        // A label is letters and digits, optionally followed by hyphen-joined groups.
        // Several labels glued together are again one label, so no outer repetition.
        const QString label = QStringLiteral("[a-zA-Z0-9]++(?:-[a-zA-Z0-9]++)*+");
        // Labels after a dot also accept U+200C and U+200B in their hyphen-joined groups.
        const QString dottedLabels =
            QStringLiteral("(?:\\.[a-zA-Z0-9]++(?:-[a-zA-Z0-9\\x{200C}\\x{200B}]++)*+)*+");
        // anchoredPattern ends in \z: a final newline is not accepted. The dot
        // matches newlines too, so that the query may hold any character.
        return QRegularExpression(
            QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z]++://") + label + dottedLabels +
                                                QStringLiteral("@") + label + dottedLabels +
                                                QStringLiteral("/?+(?:\\?.+)?+")),
            QRegularExpression::DotMatchesEverythingOption);
    }();
    return pattern;
}

const QRegularExpression& paramsPattern()
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[^&^=]++=[^&]++(?:&[^&^=]++=[^&]++)*+")));
    return pattern;
}

} // namespace linkgrammar
