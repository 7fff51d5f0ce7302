// The console's portal tests run against a portal stand-in of their own. The
// scripts' requests go through the product's network factory, pointed at the
// stand-in by its two environment seams, exactly as the run command does it.

#include "assistant/consolenetworkfactory.h"
#include "tests/support/portalstandin.h"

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
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->setNetworkAccessManagerFactory(&ConsoleNetworkFactory::instance());
    }

    void cleanupTestCase() { m_portal.reset(); }

private:
    std::unique_ptr<testsupport::PortalStandIn> m_portal;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_console_portal, Setup)

#include "main.moc"
