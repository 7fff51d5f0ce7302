#pragma once

#include <QQmlNetworkAccessManagerFactory>

// Gives the console's script requests the product's network access manager,
// so that they take the same paths (and test seams) as every other client.
class ConsoleNetworkFactory final : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager* create(QObject* parent) override;

    // One for the process: engines do not own their factory, and this one
    // has no state, so it outlives every engine.
    static ConsoleNetworkFactory& instance();
};
