#pragma once

#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/filterproxymodel.h"

#include <QAbstractItemModelTester>
#include <QStringList>

namespace devicefixtures {

// The device list as the console sees it: a sorted filter on top, and Qt's
// model checker on both, stopping the test at the first broken rule.
struct ModelFixture
{
    ModelFixture() { proxy.sort(); }

    DevicesListModel model;
    FilterProxyModel proxy{&model};
    QAbstractItemModelTester sourceTester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QAbstractItemModelTester proxyTester{&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// The device tokens of the rows, in order.
inline QStringList tokens(const QAbstractItemModel& model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result.append(model.index(row, 0).data(DevicesListModel::MdmTokenRole).toString());
    return result;
}

} // namespace devicefixtures
