/*
 * Answers the small icon size with ICON_SIZE and hands every other metric to the wrapped style.
 */
#include "loxi-viewer/actionbar/menuiconproxystyle.h"

int MenuIconProxyStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == QStyle::PM_SmallIconSize)
        return ICON_SIZE;
    return QProxyStyle::pixelMetric(metric, option, widget);
}
