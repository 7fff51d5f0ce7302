/*
 * Presents the device list filtered and sorted for the console. Most invokable calls pass straight
 * through to the source list. The filter setters store their value and then re-filter and re-sort
 * through refresh. filterAcceptsRow and lessThan read per-row flags, folded names and ranks from
 * the source by row number, rather than asking for the model's data roles. The source's deferred
 * insert and remove signals are relayed unchanged, so the console can listen to this proxy alone.
 */
#include "assistant/models/filterproxymodel.h"

#include "assistant/models/deviceslistmodel.h"

#include <QtDebug>

FilterProxyModel::FilterProxyModel(DevicesListModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), m_source(source)
{
    setSourceModel(source);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    // Relayed signal to signal. Each arrives here as the source emits it, so each kind still comes
    // at most once per turn of the event loop.
    connect(source, &DevicesListModel::sigDevicesWereInsertedOrRemoved, this,
            &FilterProxyModel::sigDevicesWereInsertedOrRemoved);
    connect(source, &DevicesListModel::sigDevicesWereInserted, this,
            &FilterProxyModel::sigDevicesWereInserted);
    connect(source, &DevicesListModel::sigDevicesWereRemoved, this, &FilterProxyModel::sigDevicesWereRemoved);
}

void FilterProxyModel::sort(int column, Qt::SortOrder order)
{
    qDebug("call FilterProxyModel::sort");
    QSortFilterProxyModel::sort(column, order);
}

void FilterProxyModel::addDevice(const QString& deviceJsonStr)
{
    m_source->addDevice(deviceJsonStr);
}

void FilterProxyModel::setListData(const QString& unit, int statusCode)
{
    m_source->setListData(unit, statusCode);
}

void FilterProxyModel::setListData(const QString& unit)
{
    m_source->setListData(unit, 0);
}

void FilterProxyModel::updateListData(const QString& responseJsonStr)
{
    m_source->updateListData(responseJsonStr);
}

QVariantMap FilterProxyModel::readPage(const QString& text)
{
    return m_source->readPage(text);
}

void FilterProxyModel::setDeviceNameFilter(const QString& deviceName, bool needFiltration, bool needSort)
{
    m_nameFilter = deviceName;
    refresh(needFiltration, needSort);
}

void FilterProxyModel::setDeviceGroupFilter(const QString& deviceGroupJson, bool needFiltration,
                                            bool needSort)
{
    // An empty text turns the group filter off. A non-empty text that reads as no tokens leaves
    // the filter on with an empty set, so every row is rejected.
    m_groupFilterActive = !deviceGroupJson.isEmpty();
    m_groupTokens.clear();
    if (m_groupFilterActive) {
        const QStringList tokens = DevicesListModel::readGroupTokens(deviceGroupJson);
        // Kept as a set, so each row's group check is one hash lookup.
        m_groupTokens = QSet<QString>(tokens.cbegin(), tokens.cend());
    }
    refresh(needFiltration, needSort);
}

void FilterProxyModel::setCompanyFilter(const QString& companyId, bool needFiltration, bool needSort)
{
    m_companyFilter = companyId;
    refresh(needFiltration, needSort);
}

void FilterProxyModel::setSortOrder(bool checked)
{
    // true means ascending. Only the order is reapplied; the filters are not rerun.
    m_storedSortOrder = checked ? Qt::AscendingOrder : Qt::DescendingOrder;
    sort();
}

void FilterProxyModel::setFilterMode(int mode)
{
    m_filterMode = mode;
    // Changing the mode always re-filters and re-sorts, since the online flag decides both which
    // rows pass and where they sort.
    refresh(true, true);
}

int FilterProxyModel::getFilterModeCount(int mode) const
{
    // Counts the source's rows, not this proxy's, and skips the id check that filterAcceptsRow
    // makes. For example, 5 rows with 3 online give 2 for OfflineDevices.
    const int count = m_source->rowCount();
    if (mode == AllDevices)
        return count;
    // Any mode other than AllDevices and OfflineDevices counts online rows.
    const bool online = mode != OfflineDevices;
    int matching = 0;
    for (int row = 0; row < count; ++row)
        matching += m_source->isOnlineAt(row) == online;
    return matching;
}

void FilterProxyModel::updateCurrentStatus(const QString& token, int status)
{
    m_source->updateCurrentStatus(token, status, false);
}

void FilterProxyModel::onReload()
{
    m_source->onRefresh();
}

void FilterProxyModel::sort()
{
    // Always sorts column 0, in the order last set by setSortOrder.
    sort(0, m_storedSortOrder);
}

void FilterProxyModel::filter()
{
    // Goes through the override below, so the folded copy of the name filter stays in step.
    setFilterFixedString(m_nameFilter);
}

void FilterProxyModel::setFilterFixedString(const QString& pattern)
{
    // Folded before the base call, because that call re-runs filterAcceptsRow, which reads
    // m_foldedFilter. For example, the pattern "ABC" folds to "abc" and matches a display name
    // folded to "myabcphone".
    m_foldedFilter = pattern.toCaseFolded();
    QSortFilterProxyModel::setFilterFixedString(pattern);
}

// Checks run cheapest first: the id and online flags, then the folded name, and last the group and
// company checks that read the device record. Rows without an id never pass. An unknown filter
// mode rejects every row.
bool FilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    // The flags read here sit in one array: a re-filter of a long list reads
    // a device's record only for the filters in force.
    if (!m_source->hasIdAt(sourceRow))
        return false;
    switch (m_filterMode) {
    case AllDevices:
        break;
    case OnlineDevices:
        if (!m_source->isOnlineAt(sourceRow))
            return false;
        break;
    case OfflineDevices:
        if (m_source->isOnlineAt(sourceRow))
            return false;
        break;
    default:
        return false;
    }
    // An empty name filter passes every row.
    if (!m_foldedFilter.isEmpty() && !m_source->foldedDisplayNameAt(sourceRow).contains(m_foldedFilter))
        return false;
    // Group membership is decided by the device's mdmToken.
    if (m_groupFilterActive && !m_groupTokens.contains(m_source->deviceAt(sourceRow).mdmToken))
        return false;
    // The company id is compared as decimal text. For example, the filter "42" passes a device
    // whose company.id is 42.
    if (!m_companyFilter.isEmpty() &&
        m_companyFilter.compare(QString::number(m_source->deviceAt(sourceRow).company.id),
                                Qt::CaseInsensitive) != 0)
        return false;
    return true;
}

bool FilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // Online state decides first; names are compared only between rows of the same state.
    const bool leftOnline = m_source->isOnlineAt(left.row());
    const bool rightOnline = m_source->isOnlineAt(right.row());
    // Online devices lead in either order: the descending sort reverses this answer.
    if (leftOnline != rightOnline)
        return sortOrder() == Qt::AscendingOrder ? leftOnline : rightOnline;
    // Same online state: the source orders by display name, company name, id and token.
    return m_source->compareOrder(left.row(), right.row()) < 0;
}

// The flags let a caller set several filters and then filter and sort once.
void FilterProxyModel::refresh(bool needFiltration, bool needSort)
{
    if (needFiltration)
        filter();
    if (needSort)
        sort();
}
