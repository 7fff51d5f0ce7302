#include "assistant/consolenetworkfactory.h"

#include "common/network/networkaccessmanager.h"

QNetworkAccessManager* ConsoleNetworkFactory::create(QObject* parent)
{
    return new common::network::NetworkAccessManager(parent);
}

ConsoleNetworkFactory& ConsoleNetworkFactory::instance()
{
    static ConsoleNetworkFactory factory;
    return factory;
}
