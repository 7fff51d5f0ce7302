// Speed of the device list, each figure against a plain QStandardItemModel
// with a QSortFilterProxyModel doing the same work in the same run, at 1000,
// 10000 and 100000 devices:
// - loading the list from the portal's JSON text (again over a loaded list,
//   as a refresh does);
// - a batch of status changes of a tenth of the devices over that list;
// - re-filtering the devices by name.
// Besides the ratios, the growth from 10000 to 100000 devices is printed: a
// load should grow with the list, a status change should cost the same
// whatever the list's length.
// Both proxies order online devices first, then by display name ignoring case
// (the plain model keeps that key in a role of its own), and filter on the
// display name. The ratios and the re-filter's own time are printed at the end.

#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/filterproxymodel.h"
#include "bench/support/ratioreporter.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

const int SIZES[] = {1000, 10000, 100000};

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
QString makeListJson(int devices)
{
    QRandomGenerator random(7);
    QVector<int> order(devices);
    for (int i = 0; i < devices; ++i)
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
}

const QString& listJson(int devices)
{
    static QHash<int, QString> texts;
    auto it = texts.find(devices);
    if (it == texts.end())
        it = texts.insert(devices, makeListJson(devices));
    return it.value();
}

// The batch: every tenth device, alternately online and offline.
DevicesListModel::ScopeOfDevciesStatus statusBatch(int devices, bool online)
{
    DevicesListModel::ScopeOfDevciesStatus batch;
    for (int i = 0; i < devices; i += 10)
        batch.append({token(i), online ? 2 : 0});
    return batch;
}

// The name filters switched between: about a quarter and an eighth of the devices.
const QString FILTERS[] = {QStringLiteral("desk"), QStringLiteral("LAPTOP 1")};

struct Ours
{
    explicit Ours(int devices)
    {
        proxy.sort();
        model.setListData(listJson(devices));
        proxy.rowCount();
    }

    DevicesListModel model;
    FilterProxyModel proxy{&model};
};

// The obvious plain build of the same list.
struct Plain
{
    explicit Plain(int devices)
    {
        proxy.setSourceModel(&model);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
        proxy.setSortRole(SORT_KEY_ROLE);
        proxy.sort(0);
        load(listJson(devices));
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
    const int devices = int(state.range(0));
    Ours ours(devices);
    for (auto _ : state) {
        ours.model.setListData(listJson(devices));
        benchmark::DoNotOptimize(ours.proxy.rowCount());
    }
}

void BM_SetListData_Plain(benchmark::State& state)
{
    const int devices = int(state.range(0));
    Plain plain(devices);
    for (auto _ : state) {
        plain.load(listJson(devices));
        benchmark::DoNotOptimize(plain.proxy.rowCount());
    }
}

void BM_StatusBatch_Ours(benchmark::State& state)
{
    const int devices = int(state.range(0));
    Ours ours(devices);
    const auto online = statusBatch(devices, true);
    const auto offline = statusBatch(devices, false);
    bool on = true;
    for (auto _ : state) {
        ours.model.slUpdateDeviceCurrentStatus(on ? online : offline);
        benchmark::DoNotOptimize(ours.proxy.rowCount());
        on = !on;
    }
}

void BM_StatusBatch_Plain(benchmark::State& state)
{
    const int devices = int(state.range(0));
    Plain plain(devices);
    const auto online = statusBatch(devices, true);
    const auto offline = statusBatch(devices, false);
    bool on = true;
    for (auto _ : state) {
        plain.setStatuses(on ? online : offline);
        benchmark::DoNotOptimize(plain.proxy.rowCount());
        on = !on;
    }
}

void BM_Refilter_Ours(benchmark::State& state)
{
    Ours ours(int(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        ours.proxy.setDeviceNameFilter(FILTERS[i++ % 2]);
        benchmark::DoNotOptimize(ours.proxy.rowCount());
    }
}

void BM_Refilter_Plain(benchmark::State& state)
{
    Plain plain(int(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        plain.proxy.setFilterFixedString(FILTERS[i++ % 2]);
        benchmark::DoNotOptimize(plain.proxy.rowCount());
    }
}

void configure(benchmark::internal::Benchmark* benchmark)
{
    for (int devices : SIZES)
        benchmark->Arg(devices);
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
    for (int devices : SIZES)
        listJson(devices);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatios to the plain model (lower is better):\n");
    for (int devices : SIZES) {
        const std::string n = "/" + std::to_string(devices);
        const std::string at = ", " + std::to_string(devices) + " devices";
        reporter.printRatio(("setListData" + at).c_str(), "BM_SetListData_Ours" + n,
                            "BM_SetListData_Plain" + n, 1.5);
        reporter.printRatio(("status batch" + at).c_str(), "BM_StatusBatch_Ours" + n,
                            "BM_StatusBatch_Plain" + n, 1.5);
        reporter.printRatio(("re-filter by name" + at).c_str(), "BM_Refilter_Ours" + n,
                            "BM_Refilter_Plain" + n, 1.5);
    }

    std::printf("\nGrowth from 10000 to 100000 devices (ours):\n");
    const double load10k = reporter.time("BM_SetListData_Ours/10000");
    const double load100k = reporter.time("BM_SetListData_Ours/100000");
    if (load10k > 0 && load100k >= 0)
        std::printf("  %-45s %10.2f ms / %10.2f ms = %5.2fx (target <= 12x, under 1000 ms) %s\n",
                    "setListData", load100k, load10k, load100k / load10k,
                    load100k / load10k <= 12 && load100k < 1000 ? "ok" : "MISSED");
    // A batch holds a tenth of the list: per change, 100000 devices against 10000.
    const double batch10k = reporter.time("BM_StatusBatch_Ours/10000") / 1000;
    const double batch100k = reporter.time("BM_StatusBatch_Ours/100000") / 10000;
    if (batch10k > 0 && batch100k >= 0)
        std::printf("  %-45s %10.2f us / %10.2f us = %5.2fx (target <= 2x) %s\n", "status change, per change",
                    batch100k * 1000, batch10k * 1000, batch100k / batch10k,
                    batch100k / batch10k <= 2 ? "ok" : "MISSED");
    const double refilter = reporter.time("BM_Refilter_Ours/100000");
    if (refilter >= 0)
        std::printf("  %-45s %10.2f ms (target < 100 ms) %s\n", "re-filter 100000 by name, ours", refilter,
                    refilter < 100 ? "ok" : "MISSED");
    return 0;
}
