// Feeds portal texts to the device list the way the console does: a whole
// list, then the same text as a partial refresh, as a single device and as a
// group selection, each followed by a turn of the event loop. Qt's model
// checker watches the list and the filter above it (a broken rule aborts), and
// every row must hold a device of its own token.
// Input: one byte for the status given to every device, then the text.

#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/filterproxymodel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSet>

#include <cstdint>
#include <cstdlib>

namespace {

void check(const DevicesListModel& model, const FilterProxyModel& proxy)
{
    QSet<QString> seen;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString token = model.deviceAt(row).mdmToken;
        if (token.isEmpty() || seen.contains(token) || model.device(token).mdmToken != token)
            std::abort();
        seen.insert(token);
    }
    if (proxy.rowCount() > model.rowCount())
        std::abort();
    for (int row = 0; row < proxy.rowCount(); ++row) {
        if (proxy.index(row, 0).data(DevicesListModel::MdmTokenRole).toString().isEmpty())
            std::abort();
    }
}

} // namespace

// Qt 5.15's JSON parser loses an array or object that a repeated key of the
// same object replaces ({"a":[1],"a":[2]}), a small leak inside Qt that any
// such text causes. Qt is built without frame pointers, so the report's stack
// ends in Qt and only its module names it; nothing here is called from Qt.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_devicelist";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
        return true;
    }();
    Q_UNUSED(quiet);

    if (size < 1)
        return 0;
    const int status = data[0] % 7;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));

    DevicesListModel model;
    FilterProxyModel proxy(&model);
    QAbstractItemModelTester sourceTester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.sort();

    model.setListData(text);
    check(model, proxy);
    DevicesListModel::ScopeOfDevciesStatus statuses;
    model.forEachDevice([&](const DeviceInfo& device) { statuses.append({device.mdmToken, status}); });
    model.slUpdateDeviceCurrentStatus(statuses);
    check(model, proxy);
    model.updateListData(text);
    check(model, proxy);
    model.addDevice(text);
    model.updateDeviceInfo(QString(), text);
    check(model, proxy);
    proxy.setDeviceGroupFilter(text);
    proxy.setDeviceNameFilter(text.left(3));
    proxy.setFilterMode(status % 3);
    check(model, proxy);
    QCoreApplication::processEvents();
    return 0;
}
