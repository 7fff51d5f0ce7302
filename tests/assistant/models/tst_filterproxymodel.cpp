/*
 * Checks how FilterProxyModel filters, orders and counts the devices of a DevicesListModel, using
 * a ModelFixture that pairs a source model with a proxy over it. Most tests load devices into the
 * source, set statuses through slUpdateDeviceCurrentStatus, configure the proxy and compare the
 * proxy's tokens in row order. The shared six-device list drives the filter, count and status
 * tests, while the ordering test builds its own lists per row. In these tests status 0 counts as
 * offline and 1, 2 and 4 as online, and every expected order puts online devices before offline
 * ones.
 */
#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/filterproxymodel.h"
#include "tests/assistant/models/devicefixtures.h"
#include "tests/assistant/models/modelfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QSignalSpy>

using devicefixtures::Device;
using devicefixtures::tokens;
using Fixture = devicefixtures::ModelFixture;
using devicefixtures::response;

class TestFilterProxyModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filter_data();
    void filter();
    void order_data();
    void order();
    void counts_data();
    void counts();
    void storedFilterWaitsForRefilter();
    void statusChangesReorderAndRefilter_data();
    void statusChangesReorderAndRefilter();
    void listCallsReachTheSource();
    void sortIsLogged();
};

namespace {

// Builds a fixture Device with its company fields and id set, because the tie-break rows of the
// ordering test depend on company name and id; the defaults give company "Acme" and id 1 so most
// devices tie on both.
Device device(const QString& token, const QString& name, const QString& friendly, int companyId,
              const QString& companyName = QStringLiteral("Acme"), int id = 1)
{
    Device d(token, name, friendly);
    d.companyId = companyId;
    d.companyName = companyName;
    d.id = id;
    return d;
}

// a, c and e online; b, d and f offline.
void loadSixDevices(DevicesListModel& model)
{
    // Companies 7, 7, 8, 8, 70 and 17 make exact matching visible, since a filter of "7" must skip
    // 70 and 17. Device c has only a name and d has neither, to exercise the display-name
    // fallback.
    model.setListData(response({
        device("a", "ws-1", "Alpha Laptop", 7),
        device("b", "ws-2", "beta desk", 7),
        device("c", "Gamma", "", 8),
        device("d", "", "", 8),
        device("e", "ws-5", "Delta", 70),
        device("f", "ws-6", "epsilon", 17),
    }));
    // Statuses 2, 1 and 4 all count as online; b, d and f are absent from the batch and keep
    // status 0.
    model.slUpdateDeviceCurrentStatus({{"a", 2}, {"c", 1}, {"e", 4}});
}

} // namespace

void TestFilterProxyModel::filter_data()
{
    // The expected lists are in proxy row order, so they also check the ordering: online a (Alpha
    // Laptop), e (Delta), c (Gamma) come before offline b (beta desk), f (epsilon), d.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("shown");

    QTest::addRow("everything") << 0 << ""
                                << ""
                                << "" << QStringList{"a", "e", "c", "b", "f", "d"};
    QTest::addRow("online") << 1 << ""
                            << ""
                            << "" << QStringList{"a", "e", "c"};
    QTest::addRow("offline") << 2 << ""
                             << ""
                             << "" << QStringList{"b", "f", "d"};
    // Modes outside 0 to 2 filter out every row, whereas getFilterModeCount treats such modes as
    // the online count.
    QTest::addRow("unknown mode shows nothing") << 3 << ""
                                                << ""
                                                << "" << QStringList();
    QTest::addRow("negative mode shows nothing") << -1 << ""
                                                 << ""
                                                 << "" << QStringList();
    QTest::addRow("name ignores case") << 0 << "ALPHA"
                                       << ""
                                       << "" << QStringList{"a"};
    // Matching is by substring of the display name: "ta" hits "Delta" and "beta desk", and e still
    // comes first because it is online.
    QTest::addRow("name anywhere") << 0 << "ta"
                                   << ""
                                   << "" << QStringList{"e", "b"};
    QTest::addRow("name of a device without friendly name") << 0 << "amm"
                                                            << ""
                                                            << "" << QStringList{"c"};
    // d has neither a name nor a friendly name, yet "{NA" finds it, so the text matched is what is
    // displayed for it rather than its empty fields.
    QTest::addRow("name of a device without names") << 0 << "{NA"
                                                    << ""
                                                    << "" << QStringList{"d"};
    // a, b, e and f all have names starting "ws-", but each also has a friendly name, and only the
    // friendly name is matched.
    QTest::addRow("friendly name hides the name") << 0 << "ws-"
                                                  << ""
                                                  << "" << QStringList();
    // Regex and wildcard characters are taken literally, so "a.*" matches nothing.
    QTest::addRow("name is no pattern") << 0 << "a.*"
                                        << ""
                                        << "" << QStringList();
    QTest::addRow("name and mode") << 2 << "ta"
                                   << ""
                                   << "" << QStringList{"b"};
    // The company filter compares the whole id as text, so "7" keeps a and b but not e (70) or f
    // (17).
    QTest::addRow("company") << 0 << ""
                             << "7"
                             << "" << QStringList{"a", "b"};
    QTest::addRow("company is no prefix") << 0 << ""
                                          << "1"
                                          << "" << QStringList();
    QTest::addRow("company keeps the name filter") << 0 << "beta"
                                                   << "7"
                                                   << "" << QStringList{"b"};
    // The group filter is a JSON object whose "tokens" array lists the devices to keep; unknown
    // tokens such as "zz" are ignored, and the array's order does not change the shown order.
    QTest::addRow("group") << 0 << ""
                           << ""
                           << R"({"tokens":["c","a","zz"]})" << QStringList{"a", "c"};
    QTest::addRow("group compares tokens exactly") << 0 << ""
                                                   << ""
                                                   << R"({"tokens":["A","C"]})" << QStringList();
    // Unlike an empty group string, which removes the group filter, an empty token list hides
    // every device; the same holds for text that is not JSON or has no "tokens" key.
    QTest::addRow("empty group list") << 0 << ""
                                      << ""
                                      << R"({"tokens":[]})" << QStringList();
    QTest::addRow("group text not JSON") << 0 << ""
                                         << ""
                                         << "tokens=a" << QStringList();
    QTest::addRow("group without tokens") << 0 << ""
                                          << ""
                                          << R"({"ids":["a"]})" << QStringList();
    // Non-string array elements are skipped while the string ones still match.
    QTest::addRow("group with odd elements") << 0 << ""
                                             << ""
                                             << R"({"tokens":[1,"b",null]})" << QStringList{"b"};
    // Only c passes all four: it is online, "Gamma" contains "a", its company is 8 and it is
    // listed; d fails the online mode.
    QTest::addRow("all filters") << 1 << "a"
                                 << "8"
                                 << R"({"tokens":["c","d"]})" << QStringList{"c"};
}

void TestFilterProxyModel::filter()
{
    Fixture f;
    loadSixDevices(f.model);
    QFETCH(int, mode);
    QFETCH(QString, name);
    QFETCH(QString, company);
    QFETCH(QString, group);
    // The one-argument setters take effect without a separate filter() call.
    f.proxy.setFilterMode(mode);
    f.proxy.setDeviceNameFilter(name);
    f.proxy.setCompanyFilter(company);
    f.proxy.setDeviceGroupFilter(group);
    QTEST(tokens(f.proxy), "shown");

    // Taking each filter away again shows everything.
    f.proxy.setDeviceGroupFilter("");
    f.proxy.setCompanyFilter("");
    f.proxy.setDeviceNameFilter("");
    f.proxy.setFilterMode(0);
    // Empty strings and mode 0 mean no filter, so all six rows return in the default order.
    QCOMPARE(tokens(f.proxy), (QStringList{"a", "e", "c", "b", "f", "d"}));
}

void TestFilterProxyModel::order_data()
{
    // Each row loads its own devices, and those listed as online get status 2. Friendly names
    // decide the order. If they tie without case, the company name decides with case, then the id
    // as a number, then the token with case.
    QTest::addColumn<QVector<Device>>("devices");
    QTest::addColumn<QStringList>("online");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QStringList>("order");

    const QVector<Device> mixed{device("a", "", "delta", 1), device("b", "", "Alpha", 1),
                                device("c", "", "charlie", 1), device("d", "", "Bravo", 1)};
    // Ascending gives online c (charlie) and a (delta), then offline b (Alpha) and d (Bravo);
    // names compare without case, so "Alpha" precedes "Bravo" and "charlie".
    QTest::addRow("online first, then by name")
        << mixed << QStringList{"a", "c"} << true << QStringList{"c", "a", "b", "d"};
    // Descending reverses the order inside each status group but keeps the online devices on top.
    QTest::addRow("descending: online still first")
        << mixed << QStringList{"a", "c"} << false << QStringList{"a", "c", "d", "b"};
    QTest::addRow("nobody online") << mixed << QStringList() << true << QStringList{"b", "d", "c", "a"};
    QTest::addRow("names ignore case")
        << QVector<Device>{device("a", "", "bob", 1), device("b", "", "ALICE", 1), device("c", "", "Bob2", 1)}
        << QStringList() << true << QStringList{"b", "a", "c"};
    // PC, pc and Pc tie on name, so company names decide by code unit with case: "Acme" < "Zeta" <
    // "acme", giving c, b, a.
    QTest::addRow("same name: company name, case counts")
        << QVector<Device>{device("a", "", "PC", 1, "acme"), device("b", "", "pc", 1, "Zeta"),
                           device("c", "", "Pc", 1, "Acme")}
        << QStringList() << true << QStringList{"c", "b", "a"};
    // Ids compare as numbers, so 4, 30, 200 gives b, a, c, where comparing them as text would put
    // 200 before 30 and 4.
    QTest::addRow("same name and company: id")
        << QVector<Device>{device("a", "", "pc", 1, "Acme", 30), device("b", "", "PC", 1, "Acme", 4),
                           device("c", "", "Pc", 1, "Acme", 200)}
        << QStringList() << true << QStringList{"b", "a", "c"};
    // With name, company and id equal, tokens decide by code unit, so "C" sorts before "a" and
    // "b".
    QTest::addRow("all equal but the token")
        << QVector<Device>{device("b", "", "pc", 1), device("C", "", "pc", 1), device("a", "", "PC", 1)}
        << QStringList() << true << QStringList{"C", "a", "b"};
    // Descending also reverses every tie-break, down to the token.
    QTest::addRow("ties, descending")
        << QVector<Device>{device("b", "", "pc", 1), device("C", "", "pc", 1), device("a", "", "PC", 1)}
        << QStringList() << false << QStringList{"b", "a", "C"};
    // Without a friendly name the name is used, so "yak" (c) precedes "zed" (a); b has neither and
    // sorts after both.
    QTest::addRow("display name falls back to the name")
        << QVector<Device>{device("a", "zed", "", 1), device("b", "", "", 1), device("c", "yak", "", 1)}
        << QStringList() << true << QStringList{"c", "a", "b"};
}

void TestFilterProxyModel::order()
{
    Fixture f;
    QFETCH(QVector<Device>, devices);
    QFETCH(QStringList, online);
    QFETCH(bool, ascending);
    f.model.setListData(response(devices));
    DevicesListModel::ScopeOfDevciesStatus statuses;
    for (const QString& token : online)
        statuses.append({token, 2});
    f.model.slUpdateDeviceCurrentStatus(statuses);
    f.proxy.setSortOrder(ascending);
    QTEST(tokens(f.proxy), "order");
}

void TestFilterProxyModel::counts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("company");
    QTest::addColumn<int>("all");
    QTest::addColumn<int>("online");
    QTest::addColumn<int>("offline");

    QTest::addRow("no filter") << ""
                               << "" << 6 << 3 << 3;
    QTest::addRow("name filter ignored") << "alpha"
                                         << "" << 6 << 3 << 3;
    QTest::addRow("company filter ignored") << ""
                                            << "7" << 6 << 3 << 3;
}

void TestFilterProxyModel::counts()
{
    Fixture f;
    loadSixDevices(f.model);
    QFETCH(QString, name);
    QFETCH(QString, company);
    f.proxy.setDeviceNameFilter(name);
    f.proxy.setCompanyFilter(company);
    // getFilterModeCount counts the source by status only, so neither the name and company filters
    // nor the current mode 2 change the numbers 6, 3 and 3.
    f.proxy.setFilterMode(2);
    QTEST(f.proxy.getFilterModeCount(0), "all");
    QTEST(f.proxy.getFilterModeCount(1), "online");
    QTEST(f.proxy.getFilterModeCount(2), "offline");
    // Any other mode counts the online devices.
    QTEST(f.proxy.getFilterModeCount(3), "online");
    QTEST(f.proxy.getFilterModeCount(-7), "online");
}

void TestFilterProxyModel::storedFilterWaitsForRefilter()
{
    Fixture f;
    loadSixDevices(f.model);
    // With both trailing flags false the setters only store the text, so the proxy keeps showing
    // all six rows until filter() runs.
    f.proxy.setDeviceNameFilter("alpha", false, false);
    f.proxy.setCompanyFilter("8", false, false);
    QCOMPARE(f.proxy.rowCount(), 6);
    // The new stored name replaces "alpha" while the stored company "8" stays. filter() then
    // applies name "a" and company 8, which keeps c ("Gamma") and d, whose displayed text matched
    // "{NA" above and so contains an "a" without case.
    f.proxy.setDeviceNameFilter("a", false, false);
    f.proxy.filter();
    QCOMPARE(tokens(f.proxy), (QStringList{"c", "d"}));
}

void TestFilterProxyModel::statusChangesReorderAndRefilter_data()
{
    QTest::addColumn<bool>("deferred");
    QTest::addRow("immediate") << false;
    QTest::addRow("in a batch") << true;
}

void TestFilterProxyModel::statusChangesReorderAndRefilter()
{
    Fixture f;
    loadSixDevices(f.model);
    QFETCH(bool, deferred);
    // In the deferred case updateCurrentStatus only queues the change in the model's collector, so
    // the lambda delivers the same batch at once through slUpdateDeviceCurrentStatus instead of
    // waiting for the collector's timer.
    const auto setStatus = [&](const QString& token, int status) {
        f.model.updateCurrentStatus(token, status, deferred);
        if (deferred)
            f.model.slUpdateDeviceCurrentStatus({{token, status}});
    };

    // The first device of the source changes without moving.
    QCOMPARE(f.model.deviceAt(0).mdmToken, QStringLiteral("a"));
    // Going offline moves a behind the online e and c; "Alpha Laptop" still sorts first among the
    // offline rows.
    setStatus("a", 0);
    QCOMPARE(tokens(f.proxy), (QStringList{"e", "c", "a", "b", "f", "d"}));
    setStatus("a", 2);
    QCOMPARE(tokens(f.proxy), (QStringList{"a", "e", "c", "b", "f", "d"}));

    // f ("epsilon") coming online slots in between "Delta" and "Gamma".
    setStatus("f", 2);
    QCOMPARE(tokens(f.proxy), (QStringList{"a", "e", "f", "c", "b", "d"}));
    setStatus("a", 0);
    QCOMPARE(tokens(f.proxy), (QStringList{"e", "f", "c", "a", "b", "d"}));

    // With mode 1, status changes also add and remove rows: b comes online and appears first as
    // "beta desk", and e goes offline and disappears.
    f.proxy.setFilterMode(1);
    QCOMPARE(tokens(f.proxy), (QStringList{"e", "f", "c"}));
    setStatus("b", 1);
    QCOMPARE(tokens(f.proxy), (QStringList{"b", "e", "f", "c"}));
    setStatus("e", 0);
    QCOMPARE(tokens(f.proxy), (QStringList{"b", "f", "c"}));
}

void TestFilterProxyModel::listCallsReachTheSource()
{
    Fixture f;
    // The proxy forwards each list call to the source model, so the signals are watched on the
    // model, not on the proxy.
    QSignalSpy refresh(&f.model, &DevicesListModel::sigRefresh);
    QSignalSpy present(&f.model, &DevicesListModel::sigDataPresent);
    f.proxy.setListData(response({device("a", "", "A", 1)}));
    f.proxy.setListData(response({device("a", "", "A", 1), device("b", "", "B", 1)}), 206);
    f.proxy.updateListData(response({device("c", "", "C", 1)}));
    f.proxy.addDevice(devicefixtures::text(devicefixtures::toJson(device("d", "", "D", 1))));
    f.proxy.updateCurrentStatus("d", 2);
    f.proxy.onReload();
    QCOMPARE(present.count(), 2);
    QCOMPARE(refresh.count(), 1);
    // d leads because its status 2 was applied at once through the proxy's updateCurrentStatus; a,
    // b and c follow by friendly name, and the second setListData left a single a.
    QCOMPARE(tokens(f.proxy), (QStringList{"d", "a", "b", "c"}));
    QCOMPARE(f.model.device("d").currentStatus, 2);
}

void TestFilterProxyModel::sortIsLogged()
{
    Fixture f;
    testsupport::LogCapture log;
    f.proxy.setSortOrder(false);
    f.proxy.sort();
    // Both setSortOrder and sort log the message, so changing the order also sorts, and the proxy
    // sorts on column 0.
    QCOMPARE(log.count(QtDebugMsg, "call FilterProxyModel::sort"), 2);
    QCOMPARE(f.proxy.sortOrder(), Qt::DescendingOrder);
    QCOMPARE(f.proxy.sortColumn(), 0);
}

KESTRANE_TEST_MAIN(TestFilterProxyModel)
#include "tst_filterproxymodel.moc"
