/*
 * Supplies QML engines with the product's network access manager, set up with a User-Agent naming
 * the product and a request timeout. The timeout is computed once per process from an optional
 * environment variable.
 */
#include "assistant/consolenetworkfactory.h"

#include "common/constants/productconstants.h"
#include "common/network/networkaccessmanager.h"

#include <QtDebug>

using namespace std::chrono_literals;

namespace {

// Test-only: how long a console request may run, in milliseconds.
const char TIMEOUT_VARIABLE[] = "KESTRANE_CONSOLE_REQUEST_TIMEOUT_MS";

} // namespace

QNetworkAccessManager* ConsoleNetworkFactory::create(QObject* parent)
{
    // Parented to the object the engine passes in, which then owns it.
    auto* manager = new common::network::NetworkAccessManager(parent);
    manager->setUserAgent(userAgent());
    manager->setRequestTimeout(requestTimeout());
    return manager;
}

ConsoleNetworkFactory& ConsoleNetworkFactory::instance()
{
    // A function-local static: built on the first call, and the language makes that first build
    // thread-safe.
    static ConsoleNetworkFactory factory;
    return factory;
}

QByteArray ConsoleNetworkFactory::userAgent()
{
    return QByteArrayLiteral("QEL/") + PRODUCT_VERSION.toUtf8();
}

std::chrono::milliseconds ConsoleNetworkFactory::requestTimeout()
{
    // The lambda runs only once, so the variable is read and logged on the first call and later
    // changes to the environment are ignored.
    static const std::chrono::milliseconds timeout = [] {
        bool ok = false;
        const int milliseconds = qEnvironmentVariableIntValue(TIMEOUT_VARIABLE, &ok);
        // An unset, non-numeric, zero or negative value keeps 60 s; "5000" gives 5 s.
        if (!ok || milliseconds <= 0)
            return std::chrono::milliseconds(60s);
        qInfo() << TIMEOUT_VARIABLE << "set: console requests time out after" << milliseconds << "ms";
        return std::chrono::milliseconds(milliseconds);
    }();
    return timeout;
}
