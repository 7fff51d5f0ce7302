/*
 * Accepts only valid http or https URLs that have a host.
 */
#include "common/http/weburl.h"

#include <QUrl>

bool isWebUrl(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}
