#pragma once

#include <QByteArray>
#include <QQmlNetworkAccessManagerFactory>

#include <chrono>

// Gives the console's script requests the product's network access manager,
// so that they take the same paths (and test seams) as every other client,
// name the product in "User-Agent" (which a script may not set) and give up
// after a while instead of hanging for ever.
class ConsoleNetworkFactory final : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager* create(QObject* parent) override;

    // One for the process: engines do not own their factory, and this one
    // has no state, so it outlives every engine.
    static ConsoleNetworkFactory& instance();

    static QByteArray userAgent();
    // 60 s, unless the test-only variable KESTRANE_CONSOLE_REQUEST_TIMEOUT_MS
    // names another number of milliseconds (read once).
    static std::chrono::milliseconds requestTimeout();
};
