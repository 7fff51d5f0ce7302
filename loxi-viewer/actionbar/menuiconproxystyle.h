#pragma once

#include <QProxyStyle>

// The menus' style: the platform's, with larger entry icons.
class MenuIconProxyStyle final : public QProxyStyle
{
    Q_OBJECT
public:
    static constexpr int ICON_SIZE = 25;

    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};
