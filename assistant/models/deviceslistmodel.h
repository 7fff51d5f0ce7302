#pragma once

#include "assistant/models/changeddeviceinfo.h"
#include "assistant/models/deviceinfo.h"
#include "assistant/models/devicepage.h"

#include <QAbstractListModel>
#include <QHash>
#include <QJsonObject>
#include <QPair>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class UpdateInfoCollector;

// The device list behind the console: one row per device of the signed-in
// technician, keyed by device token, with the device's live status.
//
// Every change of rows is announced to attached views and proxies as it
// happens (inserts, removals, moves, changed data). The console's own
// signals sigDevicesWere... are deferred: each kind is emitted at most once
// per turn of the event loop, however many rows changed.
class DevicesListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    using ScopeOfDevciesInfo = DeviceInfoBatch;
    using ScopeOfDevciesStatus = QVector<QPair<QString, int>>;

    enum Role : int
    {
        DisplayNameRole = Qt::DisplayRole,
        NameRole = Qt::UserRole + 1,
        OnlineStatusRole,
        IsOnlineRole,
        DeviceInfoJsonRole,
        IdRole,
        OsVersionRole,
        MdmTokenRole,
        FriendlyNameRole,
        OsTypeRole,
        CompanyNameRole,
        CompanyIdRole,
        CompanyEmailRole,
        CompanySubdomainRole,
        RmmHostRole,
        TakeoverEnableRole,
        IsSupportNewQelTakeoverRole,
        FennVersionRole,
        OwnerIdRole,
        OwnerUsernameRole,
        OwnerEmailRole,
        CurrentStatusRole,
        AgentVersionRole,
    };

    static constexpr size_t MOVE_RUNS_LIMIT = 32;

    explicit DevicesListModel(QObject* parent = nullptr);
    ~DevicesListModel() override;
    Q_DISABLE_COPY_MOVE(DevicesListModel)

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A copy of the device with that token; a default device (id -1) when unknown.
    DeviceInfo device(const QString& token) const;
    // The device at a row; a shared default device (id -1) outside the list.
    const DeviceInfo& deviceAt(int row) const;
    // The device's display name folded for comparisons that ignore case
    // (kept with the device, so ordering does not fold on every comparison).
    const QString& foldedDisplayNameAt(int row) const;
    // Whether the device at a row is online (any status but offline).
    bool isOnlineAt(int row) const;
    // Whether the device at a row has an id (is not a default device).
    bool hasIdAt(int row) const;
    // The order of two rows' devices by display name (ignoring case), company
    // name, id and token: negative, zero or positive. Answered from ranks kept
    // in one array, so that sorting a long list does not visit every device's
    // texts for each comparison.
    int compareOrder(int leftRow, int rightRow) const;
    void forEachDevice(const std::function<void(DeviceInfo)>& function) const;
    // Removes every row (announced as removed).
    void clear();
    // Changes kept beside a record that views do not show: no notification.
    void setPresenceMark(const QString& token, int status);
    void setXmppAddress(const QString& token, const QString& address);

    UpdateInfoCollector* collector() const { return m_collector; }

    // A JSON text as an object: anything else is logged and gives an empty object.
    static QJsonObject readJsonObject(const QString& text);
    // The tokens of a group text {"tokens": [...]}; anything else gives none.
    static QStringList readGroupTokens(const QString& text);

    Q_INVOKABLE void removeDevice(const QString& token);
    Q_INVOKABLE void updateDeviceInfo(const QString& token, const QString& deviceJsonString);
    Q_INVOKABLE void updateCurrentStatus(const QString& token, int status, bool deffered);
    Q_INVOKABLE void updateCurrentStatus(const QString& token, int status);
    Q_INVOKABLE void addDevice(const QString& deviceJsonStr);
    Q_INVOKABLE void setListData(const QString& unit, int statusCode);
    Q_INVOKABLE void setListData(const QString& unit);
    Q_INVOKABLE void updateListData(const QString& responseJsonStr);
    // What the console's portal layer decides a device page by, read from its
    // text without parsing the devices (setListData and updateListData do
    // that): {"object": whether it is a JSON object, "records": the length of
    // its "data" list (-1 without one), "readable": how many of those the list
    // takes (objects with a device token), "itemCount": its pagination's item
    // count, absent without a number there}.
    Q_INVOKABLE QVariantMap readPage(const QString& text);
    Q_INVOKABLE void onRefresh();
    Q_INVOKABLE QVariantMap get(int row) const;

public Q_SLOTS:
    // Replaces the given devices (unknown ones are added) and moves them to the top.
    void slUpdateDeviceInfoImmediately(const DevicesListModel::ScopeOfDevciesInfo& devices);
    // Sets the statuses that differ, then moves those devices to the top.
    void slUpdateDeviceCurrentStatus(const DevicesListModel::ScopeOfDevciesStatus& statuses);

Q_SIGNALS:
    void sigDataPresent();
    void sigDataUpdated(ChangedDeviceInfoListPtr changes);
    void sigDevicesWereInserted();
    void sigDevicesWereRemoved();
    void sigDevicesWereInsertedOrRemoved();
    void sigClosingSession(QString token);
    void sigRefresh();

private:
    // What a pass over all rows reads (row, rank, online, and the id the
    // filter checks) shares the entry's first cache line.
    struct Entry
    {
        int row = -1;
        // The device's place among all devices in compareOrder's order when
        // the list was last ranked; -1 for a device added or renamed since.
        int rank = -1;
        bool online = false;
        bool moving = false;
        DeviceInfo device;
        QString foldedDisplayName;
    };
    // What ordering reads of a row, one array beside the rows.
    struct OrderKey
    {
        int rank = -1;
        bool online = false;
        bool hasId = false;
    };
    // Not noexcept on purpose: the table then keeps each key's hash beside
    // it, so that walking a bucket or growing the table never hashes the
    // stored tokens again.
    struct TokenHash
    {
        size_t operator()(const QString& token) const { return qHash(token); }
    };

    enum Pending : unsigned
    {
        PendingInserted = 1,
        PendingRemoved = 2,
        PendingInsertedOrRemoved = 4,
    };

    // Tokenless devices are dropped (logged); of one token the last device wins,
    // at the place of the first. The row operations below take such batches.
    static DeviceInfoBatch uniqueDevices(const DeviceInfoBatch& devices);
    static DevicePage readDevicePage(const QString& text);
    // Frees a replaced list's entries on a pool thread.
    static void freeLater(std::unordered_map<QString, Entry, TokenHash>&& entries);
    static DeviceInfoBatch parseDevices(const QJsonObject& response);

    Entry* find(const QString& token) const;
    void store(Entry& entry, const DeviceInfo& device);
    // New tokens become rows at pos (-1 or outside the list: the end), in their
    // order; known tokens keep their row and get the new record. True when rows
    // were added.
    bool insert(int pos, const DeviceInfoBatch& devices);
    bool removeRow(const QString& token);
    // Stores the devices (unknown ones are added) and moves them, in their
    // order, to the first rows. A few devices leave and come back as removals
    // and one insertion: views keep their place, though a sorting proxy pays
    // a pass over all its rows for every device it re-places (even when the
    // devices leave as one run of rows, they are scattered in its order).
    // Past MOVE_RUNS_LIMIT devices one layout change, carrying the new data,
    // costs one re-sort, though views above a sorting proxy then reset.
    // entries, when given, holds each device's entry in the same order, as
    // the caller found it.
    void moveToTop(const DeviceInfoBatch& devices, std::vector<Entry*> entries = {});
    static std::vector<std::pair<int, int>> rowRuns(const std::vector<int>& descendingRows);
    void moveByRemoval(const DeviceInfoBatch& devices, const std::vector<std::pair<int, int>>& runs);
    void moveByLayoutChange(const DeviceInfoBatch& devices, std::vector<Entry*> entries);
    void renumberFrom(int row);
    static OrderKey orderKey(const Entry& entry);
    static int compareEntries(const Entry& left, const Entry& right);
    // Ranks every device once the unranked ones are many enough to slow ordering.
    void rankIfWorthIt();
    void rankAll();
    void scheduleNotification(Pending kind);
    void emitPendingNotifications();

    std::unordered_map<QString, Entry, TokenHash> m_devices;
    std::vector<Entry*> m_rows;
    std::vector<OrderKey> m_orderKeys;
    int m_unranked = 0;
    QHash<int, QByteArray> m_roleNames;
    UpdateInfoCollector* m_collector;
    unsigned m_pending = 0;
};
