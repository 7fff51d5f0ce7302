/*
 * Only the length of the secret leaves here, never its characters.
 */
#include "common/log/maskedtext.h"

QString maskedText(QStringView secret)
{
    return QStringLiteral("<%1 characters masked>").arg(secret.size());
}
