#include "common/link/maskedlink.h"

QString maskedLink(const QString& linkText)
{
    const int query = linkText.indexOf(QLatin1Char('?'));
    if (query < 0)
        return linkText;
    return linkText.left(query + 1) + QStringLiteral("<%1 characters masked>").arg(linkText.size() - query - 1);
}
