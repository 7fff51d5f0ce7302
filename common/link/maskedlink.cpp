#include "common/link/maskedlink.h"

#include "common/log/maskedtext.h"

QString maskedLink(const QString& linkText)
{
    const int query = linkText.indexOf(QLatin1Char('?'));
    if (query < 0)
        return linkText;
    return linkText.left(query + 1) + maskedText(QStringView(linkText).mid(query + 1));
}
