/*
 * Sends real XMLHttpRequests from a QML object created in the assistant's own engine, then asks
 * the local test portal's admin interface what arrived. initTestCase starts that portal once and
 * exports its CA file, its host map and a short request timeout as environment variables before
 * any window exists. Each row clears the portal's request log and faults, installs a fault if the
 * row has one, runs the request and expects exactly one logged request.
 */
#include "assistant/assistantwindow.h"
#include "tests/support/portalstandin.h"
#include "tests/support/testmain.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QtTest>

#include <memory>

using testsupport::PortalStandIn;

// The console's script requests leave through the product's network class:
// with the test seams set, they reach the portal stand-in under its name,
// named by the product's "User-Agent", and a request that hangs is given up.
class TestConsoleNetwork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void scriptRequestsReachTheStandIn_data();
    void scriptRequestsReachTheStandIn();

private:
    std::unique_ptr<PortalStandIn> m_portal;
};

void TestConsoleNetwork::initTestCase()
{
    m_portal = std::make_unique<PortalStandIn>();
    // Exported before any AssistantWindow is built, so that the window's network setup finds them
    // already in place.
    qputenv("KESTRANE_EXTRA_CA_FILE", m_portal->caFile().toUtf8());
    qputenv("KESTRANE_HOST_MAP", m_portal->hostMap().toUtf8());
    // With 1500 ms the hanging row gives up well inside the 20 s wait below.
    qputenv("KESTRANE_CONSOLE_REQUEST_TIMEOUT_MS", "1500");
}

void TestConsoleNetwork::cleanupTestCase()
{
    m_portal.reset();
}

void TestConsoleNetwork::scriptRequestsReachTheStandIn_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("fault");

    // A page request succeeds with 200. An API call without a session gets 401, and the host
    // column must match the name used in the URL.
    QTest::addRow("Zelo page") << "https://zelo.test/app/login" << 200 << "zelo.test" << QByteArray();
    QTest::addRow("portal API without a session")
        << "https://acme.morva.test/api/rest/v1/auth/info?token=x" << 401 << "acme.morva.test" << QByteArray();
    // Status 0 is what the console reads as no connection.
    QTest::addRow("portal that never answers")
        << "https://acme.morva.test/api/rest/v1/auth/info?token=x" << 0 << "acme.morva.test"
        << QByteArray(R"({"path": "/api/rest/v1/auth/info", "kind": "hang"})");
}

void TestConsoleNetwork::scriptRequestsReachTheStandIn()
{
    QFETCH(QString, url);
    QFETCH(int, status);
    QFETCH(QString, host);
    QFETCH(QByteArray, fault);
    // Clearing the log and the faults first keeps the rows independent; the size check below
    // expects exactly one request.
    QCOMPARE(m_portal->admin("DELETE", QStringLiteral("/requests")).status, 200);
    QCOMPARE(m_portal->admin("DELETE", QStringLiteral("/faults")).status, 200);
    if (!fault.isEmpty())
        QCOMPARE(m_portal->admin("POST", QStringLiteral("/faults"), fault).status, 200);

    // No settings object is passed and start() isn't called; only the window's QML engine is used.
    AssistantWindow window(nullptr, true);
    QQmlComponent component(window.engine());
    // The request is sent when url is assigned. status starts at -1, so the 0 of a dropped
    // connection can be told apart from a request that hasn't finished.
    component.setData(QByteArrayLiteral("import QtQml 2.15\n"
                                        "QtObject {\n"
                                        "    property string url\n"
                                        "    property int status: -1\n"
                                        "    onUrlChanged: {\n"
                                        "        var request = new XMLHttpRequest();\n"
                                        "        request.onreadystatechange = function() {\n"
                                        "            if (request.readyState === XMLHttpRequest.DONE)\n"
                                        "                status = request.status;\n"
                                        "        };\n"
                                        "        request.open('GET', url);\n"
                                        "        request.send();\n"
                                        "    }\n"
                                        "}\n"),
                      QUrl());
    const std::unique_ptr<QObject> script(component.create());
    QVERIFY2(script, qPrintable(component.errorString()));
    script->setProperty("url", url);
    // 20 s leaves ample room beyond the 1.5 s timeout of the hanging row.
    QTRY_COMPARE_WITH_TIMEOUT(script->property("status").toInt(), status, 20000);

    const QJsonArray log = m_portal->admin("GET", QStringLiteral("/requests")).json().array();
    // Even the hanging request must appear once in the log, proving that it reached the portal
    // before it was given up.
    QCOMPARE(log.size(), 1);
    const QJsonObject entry = log.first().toObject();
    QCOMPARE(entry.value(QStringLiteral("host")).toString(), host);
    // Every row must carry the product's version-stamped User-Agent.
    QCOMPARE(entry.value(QStringLiteral("headers")).toObject().value(QStringLiteral("user-agent")).toString(),
             QStringLiteral("QEL/6.21.14273.18080"));
}

KESTRANE_TEST_MAIN_WITH(QApplication, TestConsoleNetwork)
#include "tst_consolenetwork.moc"
