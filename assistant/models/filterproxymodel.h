#pragma once

#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>

class DevicesListModel;

// The device list as the console sees it: filtered by status, name, company
// and device group; online devices first, then by display name.
class FilterProxyModel final : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    enum FilterMode : int
    {
        AllDevices = 0,
        OnlineDevices = 1,
        OfflineDevices = 2,
    };

    FilterProxyModel(DevicesListModel* source, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(FilterProxyModel)

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    Q_INVOKABLE void addDevice(const QString& deviceJsonStr);
    Q_INVOKABLE void setListData(const QString& unit, int statusCode);
    Q_INVOKABLE void setListData(const QString& unit);
    Q_INVOKABLE void updateListData(const QString& responseJsonStr);
    Q_INVOKABLE QVariantMap readPage(const QString& text);
    Q_INVOKABLE void setDeviceNameFilter(const QString& deviceName, bool needFiltration = true,
                                         bool needSort = true);
    Q_INVOKABLE void setDeviceGroupFilter(const QString& deviceGroupJson, bool needFiltration = true,
                                          bool needSort = true);
    Q_INVOKABLE void setCompanyFilter(const QString& companyId, bool needFiltration = true,
                                      bool needSort = true);
    Q_INVOKABLE void setSortOrder(bool checked);
    Q_INVOKABLE void setFilterMode(int mode);
    // Counted over the whole list, whatever the name, company and group filters.
    Q_INVOKABLE int getFilterModeCount(int mode) const;
    Q_INVOKABLE void updateCurrentStatus(const QString& token, int status);
    Q_INVOKABLE void onReload();
    Q_INVOKABLE void sort();
    Q_INVOKABLE void filter();

public Q_SLOTS:
    // The name filter in force: a text that must occur in the display name,
    // ignoring case. (Kept here as well, so that rows are matched against the
    // case-folded names the list keeps, without a pattern match per row.)
    void setFilterFixedString(const QString& pattern);

Q_SIGNALS:
    void modelChanged();
    void sigDevicesWereInserted();
    void sigDevicesWereRemoved();
    void sigDevicesWereInsertedOrRemoved();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    void refresh(bool needFiltration, bool needSort);

    DevicesListModel* m_source;
    int m_filterMode = AllDevices;
    QString m_nameFilter;
    QString m_foldedFilter;
    QString m_companyFilter;
    QSet<QString> m_groupTokens;
    Qt::SortOrder m_storedSortOrder = Qt::AscendingOrder;
    bool m_groupFilterActive = false;
};
