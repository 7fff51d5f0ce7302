#include "assistant/consolenetworkfactory.h"

#include "common/constants/productconstants.h"
#include "common/network/networkaccessmanager.h"

#include <QtDebug>

using namespace std::chrono_literals;

QNetworkAccessManager* ConsoleNetworkFactory::create(QObject* parent)
{
    auto* manager = new common::network::NetworkAccessManager(parent);
    manager->setUserAgent(userAgent());
    manager->setRequestTimeout(requestTimeout());
    return manager;
}

ConsoleNetworkFactory& ConsoleNetworkFactory::instance()
{
    static ConsoleNetworkFactory factory;
    return factory;
}

QByteArray ConsoleNetworkFactory::userAgent()
{
    return QByteArrayLiteral("QEL/") + PRODUCT_VERSION.toUtf8();
}

std::chrono::milliseconds ConsoleNetworkFactory::requestTimeout()
{
    static const std::chrono::milliseconds timeout = [] {
        const QByteArray variable = qgetenv("KESTRANE_CONSOLE_REQUEST_TIMEOUT_MS");
        bool ok = false;
        const int milliseconds = variable.toInt(&ok);
        if (variable.isEmpty())
            return std::chrono::milliseconds(60s);
        if (!ok || milliseconds <= 0) {
            qWarning() << "KESTRANE_CONSOLE_REQUEST_TIMEOUT_MS is not a positive number - ignored:" << variable;
            return std::chrono::milliseconds(60s);
        }
        qInfo() << "Console requests time out after" << milliseconds << "ms (KESTRANE_CONSOLE_REQUEST_TIMEOUT_MS)";
        return std::chrono::milliseconds(milliseconds);
    }();
    return timeout;
}
