// The console's portal tests run against a portal stand-in of their own. The
// scripts' requests go through the product's network factory, pointed at the
// stand-in by its two environment seams, exactly as the run command does it,
// with a request time-out short enough for a test to wait for. The device list
// model is the controller's own.

#include "assistant/consolenetworkfactory.h"
#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/filterproxymodel.h"
#include "common/constants/productconstants.h"
#include "tests/support/portalstandin.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

class Setup final : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        m_portal = std::make_unique<testsupport::PortalStandIn>();
        // Read once, by the first network manager the factory makes.
        qputenv("KESTRANE_EXTRA_CA_FILE", m_portal->caFile().toLocal8Bit());
        qputenv("KESTRANE_HOST_MAP", m_portal->hostMap().toLocal8Bit());
        qputenv("KESTRANE_CONSOLE_REQUEST_TIMEOUT_MS", "5000");
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->setNetworkAccessManagerFactory(&ConsoleNetworkFactory::instance());
        // As the controller hands it to the console.
        engine->rootContext()->setContextProperty(QStringLiteral("QelVersion"), QVariant(PRODUCT_VERSION));
        // A fresh device list per test file, as the controller publishes it.
        auto* devices = new DevicesListModel(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("DeviceListModel"),
                                                  new FilterProxyModel(devices, engine));
    }

    void cleanupTestCase() { m_portal.reset(); }

private:
    std::unique_ptr<testsupport::PortalStandIn> m_portal;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_console_portal, Setup)

#include "main.moc"
