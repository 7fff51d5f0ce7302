// Speed of the device list, each figure against a plain QStandardItemModel
// with a QSortFilterProxyModel doing the same work in the same run:
// - loading a list of 100000 devices from the portal's JSON text (again over a
//   loaded list, as a refresh does);
// - a batch of 10000 status changes over that list;
// - re-filtering the 100000 devices by name.
// Both proxies order online devices first, then by display name ignoring case
// (the plain model keeps that key in a role of its own), and filter on the
// display name. The ratios and the re-filter's own time are printed at the end.

#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/filterproxymodel.h"
#include "bench/support/ratioreporter.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int DEVICES = 100000;
constexpr int BATCH = 10000;

// The plain model's roles.
constexpr int TOKEN_ROLE = Qt::UserRole + 1;
constexpr int STATUS_ROLE = Qt::UserRole + 2;
constexpr int SORT_KEY_ROLE = Qt::UserRole + 3;

const QStringList WORDS{"Reception", "laptop", "Warehouse", "desk", "Kiosk", "server", "Front", "tablet"};

QString token(int i)
{
    return QStringLiteral("tok%1").arg(i, 6, 10, QLatin1Char('0'));
}

// Devices in a shuffled order, named from a few words and a number.
const QString& listJson()
{
    static const QString json = [] {
        QRandomGenerator random(7);
        QVector<int> order(DEVICES);
        for (int i = 0; i < DEVICES; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        QJsonArray data;
        for (int i : order) {
            const QString name = WORDS[i % WORDS.size()] + QLatin1Char(' ') + WORDS[(i / 8) % WORDS.size()] +
                                 QLatin1Char(' ') + QString::number(i);
            data.append(QJsonObject{
                {"id", i},
                {"id_owner", 3},
                {"name", QStringLiteral("ws-%1").arg(i)},
                {"friendly_name", i % 5 == 0 ? QString() : name},
                {"mdm_token", token(i)},
                {"os_type", 3},
                {"takeover_enable", true},
                {"login_on_xmpp", token(i) + QStringLiteral("@acme.example.test")},
                {"company", QJsonObject{{"id", i % 50}, {"name", QStringLiteral("Company %1").arg(i % 50)}}},
                {"owner", QJsonObject{{"id", 3}, {"username", "zoe"}, {"email", "zoe@acme.example.test"}}},
            });
        }
        return QString::fromUtf8(
            QJsonDocument(QJsonObject{{"status", "SUCCESS"}, {"data", data}}).toJson(QJsonDocument::Compact));
    }();
    return json;
}

// The batch: every tenth device, alternately online and offline.
DevicesListModel::ScopeOfDevciesStatus statusBatch(bool online)
{
    DevicesListModel::ScopeOfDevciesStatus batch;
    for (int i = 0; i < DEVICES; i += DEVICES / BATCH)
        batch.append({token(i), online ? 2 : 0});
    return batch;
}

// The name filters switched between: about a quarter and an eighth of the devices.
const QString FILTERS[] = {QStringLiteral("desk"), QStringLiteral("LAPTOP 1")};

struct Ours
{
    Ours()
    {
        proxy.sort();
        model.setListData(listJson());
        proxy.rowCount();
    }

    DevicesListModel model;
    FilterProxyModel proxy{&model};
};

// The obvious plain build of the same list.
struct Plain
{
    Plain()
    {
        proxy.setSourceModel(&model);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
        proxy.setSortRole(SORT_KEY_ROLE);
        proxy.sort(0);
        load(listJson());
    }

    static QString sortKey(bool online, const QString& displayName)
    {
        return (online ? QLatin1Char('0') : QLatin1Char('1')) + displayName;
    }

    void load(const QString& json)
    {
        model.removeRows(0, model.rowCount());
        rows.clear();
        const QJsonArray data = QJsonDocument::fromJson(json.toUtf8()).object().value("data").toArray();
        QList<QStandardItem*> items;
        items.reserve(data.size());
        for (const QJsonValue& value : data) {
            const QJsonObject device = value.toObject();
            QString name = device.value("friendly_name").toString();
            if (name.isEmpty())
                name = device.value("name").toString();
            auto* item = new QStandardItem(name);
            item->setData(device.value("mdm_token").toString(), TOKEN_ROLE);
            item->setData(0, STATUS_ROLE);
            item->setData(sortKey(false, name), SORT_KEY_ROLE);
            item->setData(QString::fromUtf8(QJsonDocument(device).toJson(QJsonDocument::Compact)),
                          Qt::UserRole + 4);
            rows.insert(device.value("mdm_token").toString(), item);
            items.append(item);
        }
        model.invisibleRootItem()->appendRows(items);
    }

    void setStatuses(const DevicesListModel::ScopeOfDevciesStatus& batch)
    {
        for (const auto& [token, status] : batch) {
            QStandardItem* item = rows.value(token);
            model.setItemData(item->index(),
                              {{STATUS_ROLE, status}, {SORT_KEY_ROLE, sortKey(status != 0, item->text())}});
        }
    }

    QStandardItemModel model;
    QSortFilterProxyModel proxy;
    QHash<QString, QStandardItem*> rows;
};

void BM_SetListData_Ours(benchmark::State& state)
{
    Ours ours;
    for (auto _ : state) {
        ours.model.setListData(listJson());
        benchmark::DoNotOptimize(ours.proxy.rowCount());
    }
}

void BM_SetListData_Plain(benchmark::State& state)
{
    Plain plain;
    for (auto _ : state) {
        plain.load(listJson());
        benchmark::DoNotOptimize(plain.proxy.rowCount());
    }
}

void BM_StatusBatch_Ours(benchmark::State& state)
{
    Ours ours;
    const auto online = statusBatch(true);
    const auto offline = statusBatch(false);
    bool on = true;
    for (auto _ : state) {
        ours.model.slUpdateDeviceCurrentStatus(on ? online : offline);
        benchmark::DoNotOptimize(ours.proxy.rowCount());
        on = !on;
    }
}

void BM_StatusBatch_Plain(benchmark::State& state)
{
    Plain plain;
    const auto online = statusBatch(true);
    const auto offline = statusBatch(false);
    bool on = true;
    for (auto _ : state) {
        plain.setStatuses(on ? online : offline);
        benchmark::DoNotOptimize(plain.proxy.rowCount());
        on = !on;
    }
}

void BM_Refilter_Ours(benchmark::State& state)
{
    Ours ours;
    int i = 0;
    for (auto _ : state) {
        ours.proxy.setDeviceNameFilter(FILTERS[i++ % 2]);
        benchmark::DoNotOptimize(ours.proxy.rowCount());
    }
}

void BM_Refilter_Plain(benchmark::State& state)
{
    Plain plain;
    int i = 0;
    for (auto _ : state) {
        plain.proxy.setFilterFixedString(FILTERS[i++ % 2]);
        benchmark::DoNotOptimize(plain.proxy.rowCount());
    }
}

void configure(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_SetListData_Ours)->Apply(configure);
BENCHMARK(BM_SetListData_Plain)->Apply(configure);
BENCHMARK(BM_StatusBatch_Ours)->Apply(configure);
BENCHMARK(BM_StatusBatch_Plain)->Apply(configure);
BENCHMARK(BM_Refilter_Ours)->Apply(configure);
BENCHMARK(BM_Refilter_Plain)->Apply(configure);

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    listJson();
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatios to the plain model (lower is better):\n");
    reporter.printRatio("setListData, 100000 devices", "BM_SetListData_Ours", "BM_SetListData_Plain", 1.5);
    reporter.printRatio("status batch of 10000", "BM_StatusBatch_Ours", "BM_StatusBatch_Plain", 1.5);
    reporter.printRatio("re-filter 100000 by name", "BM_Refilter_Ours", "BM_Refilter_Plain", 1.5);
    const double refilter = reporter.time("BM_Refilter_Ours");
    if (refilter >= 0)
        std::printf("  %-45s %10.2f ms (target < 100 ms) %s\n", "re-filter 100000 by name, ours", refilter,
                    refilter < 100 ? "ok" : "MISSED");
    return 0;
}
