/*
 * Keeps the device list for views as a Qt list model. Each device lives once in a map keyed by its
 * token, and the row order is a vector of pointers into that map. A parallel vector of order keys
 * (rank, online, has id) lets sorting code read by row. Whole pages replace the list through
 * setListData; partial pages and single devices go through updateListData, addDevice and
 * updateDeviceInfo. Changed devices move to the top by removal and insertion or, for large
 * batches, by one layout change. Ranks come from sorting every entry, and insert and remove
 * notices are gathered and sent once per event loop turn.
 */
#include "assistant/models/deviceslistmodel.h"

#include "assistant/models/currentstatus.h"
#include "assistant/models/devicepagesummary.h"
#include "assistant/models/updateinfocollector.h"
#include "common/log/debuglines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtDebug>
#include <QThreadPool>

#include <algorithm>
#include <QTimer>

namespace {

// One default device for every unknown token or row; being static, the reference deviceAt hands
// out for it stays valid.
const DeviceInfo& unknownDevice()
{
    static const DeviceInfo device;
    return device;
}

// Empty text returned by reference for rows out of range, so the reference outlives the call.
const QString& noText()
{
    static const QString text;
    return text;
}

} // namespace

DevicesListModel::DevicesListModel(QObject* parent)
    : QAbstractListModel(parent), m_collector(new UpdateInfoCollector(this))
{
    // Registered by name so the type can travel in queued signal connections and in QVariant.
    qRegisterMetaType<ChangedDeviceInfoListPtr>("ChangedDeviceInfoListPtr");

    // The names under which QML reads each role; get() builds its map from the same table.
    m_roleNames = {
        {DisplayNameRole, "display_name"},
        {NameRole, "name"},
        {OnlineStatusRole, "online_status"},
        {IsOnlineRole, "is_online"},
        {DeviceInfoJsonRole, "device_info_json"},
        {IdRole, "id"},
        {OsVersionRole, "os_version"},
        {MdmTokenRole, "mdm_token"},
        {FriendlyNameRole, "friendly_name"},
        {OsTypeRole, "os_type"},
        {CompanyNameRole, "company_name"},
        {CompanyIdRole, "company_id"},
        {CompanyEmailRole, "company_email"},
        {CompanySubdomainRole, "company_subdomain"},
        {RmmHostRole, "rmm_host"},
        {TakeoverEnableRole, "takeover_enable"},
        {IsSupportNewQelTakeoverRole, "is_support_new_qel_takeover"},
        {FennVersionRole, "fenn_version"},
        {OwnerIdRole, "owner_id"},
        {OwnerUsernameRole, "owner_username"},
        {OwnerEmailRole, "owner_email"},
        {CurrentStatusRole, "current_status"},
        {AgentVersionRole, "agent_version"},
    };

    // Deferred statuses gathered by the collector come back here in batches.
    connect(m_collector, &UpdateInfoCollector::sigUpdateDeviceStatus, this,
            &DevicesListModel::slUpdateDeviceCurrentStatus);
}

DevicesListModel::~DevicesListModel() = default;

int DevicesListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DevicesListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return QVariant();
    const DeviceInfo& device = m_rows[size_t(index.row())]->device;
    // A row whose device has no token reads as empty for every role.
    if (device.mdmToken.isEmpty())
        return QVariant();
    switch (role) {
    case DisplayNameRole:
        return device.displayName();
    case NameRole:
        return device.name;
    case OnlineStatusRole:
    case OsVersionRole:
        return QString();
    case IsOnlineRole:
        return device.isOnline;
    case DeviceInfoJsonRole:
        return device.deviceInfoJson();
    case IdRole:
        return device.id;
    case MdmTokenRole:
        return device.mdmToken;
    case FriendlyNameRole:
        return device.friendlyName;
    case OsTypeRole:
        return device.osType;
    case CompanyNameRole:
        return device.company.name;
    case CompanyIdRole:
        return device.company.id;
    case CompanyEmailRole:
        return device.company.email;
    case CompanySubdomainRole:
        return device.company.subdomain;
    case RmmHostRole:
        return device.rmmHost;
    case TakeoverEnableRole:
        return device.takeoverEnable;
    case IsSupportNewQelTakeoverRole:
        return device.isSupportNewQelTakeover;
    case FennVersionRole:
        return device.fennVersion;
    case OwnerIdRole:
        return device.owner.id;
    case OwnerUsernameRole:
        return device.owner.username;
    case OwnerEmailRole:
        return device.owner.email;
    case CurrentStatusRole:
        return device.currentStatus;
    case AgentVersionRole:
        return device.agentVersion;
    default:
        // Qt's own roles (size hint, font, check state, ...) have types of their
        // own that views rely on: nothing is better than a text there.
        return role < Qt::UserRole ? QVariant() : QVariant(QString());
    }
}

QHash<int, QByteArray> DevicesListModel::roleNames() const
{
    return m_roleNames;
}

// Returns a copy, so the caller keeps it after the entry is gone; an unknown token gives the
// default device.
DeviceInfo DevicesListModel::device(const QString& token) const
{
    const Entry* entry = find(token);
    return entry ? entry->device : unknownDevice();
}

// The reference points into the entry held in the map, so it lasts until that device is removed or
// the list is replaced.
const DeviceInfo& DevicesListModel::deviceAt(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return unknownDevice();
    return m_rows[size_t(row)]->device;
}

const QString& DevicesListModel::foldedDisplayNameAt(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return noText();
    return m_rows[size_t(row)]->foldedDisplayName;
}

// Reads the cached order key while the row has one, else falls back to the device's status; a row
// out of range ends on the default device.
bool DevicesListModel::isOnlineAt(int row) const
{
    return row >= 0 && row < int(m_orderKeys.size()) ? m_orderKeys[size_t(row)].online
                                                     : isOnlineStatus(deviceAt(row).currentStatus);
}

// A device counts as having an id when its id is not -1; the same cache and fallback as
// isOnlineAt.
bool DevicesListModel::hasIdAt(int row) const
{
    return row >= 0 && row < int(m_orderKeys.size()) ? m_orderKeys[size_t(row)].hasId
                                                     : deviceAt(row).id != -1;
}

// Answers negative, zero or positive like a comparator. Ranks decide when both rows have one,
// since rankAll numbered the entries in compareEntries' order; when either entry lacks a rank, the
// fields are compared, which agrees with the ranks of the others.
int DevicesListModel::compareOrder(int leftRow, int rightRow) const
{
    const int keys = int(m_orderKeys.size());
    if (leftRow >= 0 && rightRow >= 0 && leftRow < keys && rightRow < keys) {
        const int left = m_orderKeys[size_t(leftRow)].rank;
        const int right = m_orderKeys[size_t(rightRow)].rank;
        if (left >= 0 && right >= 0)
            return left < right ? -1 : (left > right ? 1 : 0);
    }
    const int rows = int(m_rows.size());
    // A row out of range sorts before every row in range: left invalid and right valid gives 0 - 1
    // = -1, and two invalid rows compare equal.
    if (leftRow < 0 || rightRow < 0 || leftRow >= rows || rightRow >= rows)
        return (leftRow < rows && leftRow >= 0) - (rightRow < rows && rightRow >= 0);
    return compareEntries(*m_rows[size_t(leftRow)], *m_rows[size_t(rightRow)]);
}

// Orders by case-folded display name, then company name, then id, then token; the token makes the
// order total, as the map holds each token once.
int DevicesListModel::compareEntries(const Entry& left, const Entry& right)
{
    int order = left.foldedDisplayName.compare(right.foldedDisplayName);
    if (order == 0)
        order = left.device.company.name.compare(right.device.company.name);
    if (order == 0)
        order = left.device.id < right.device.id ? -1 : (left.device.id > right.device.id ? 1 : 0);
    if (order == 0)
        order = left.device.mdmToken.compare(right.device.mdmToken);
    return order;
}

// Visits the devices in the map's order, not the row order, passing each as a copy.
void DevicesListModel::forEachDevice(const std::function<void(DeviceInfo)>& function) const
{
    for (const auto& [token, entry] : m_devices)
        function(entry.device);
}

// Nothing is announced for an empty list; otherwise rows, keys, entries and the unranked count go
// in one removal.
void DevicesListModel::clear()
{
    if (m_rows.empty())
        return;
    beginRemoveRows(QModelIndex(), 0, int(m_rows.size()) - 1);
    m_rows.clear();
    m_orderKeys.clear();
    m_devices.clear();
    m_unranked = 0;
    endRemoveRows();
}

// Changes the stored device only: no view is told and the row keeps its place. An unknown token is
// ignored.
void DevicesListModel::setPresenceMark(const QString& token, int status)
{
    if (Entry* entry = find(token))
        entry->device.presenceMark = status;
}

// Like setPresenceMark, for the XMPP address.
void DevicesListModel::setXmppAddress(const QString& token, const QString& address)
{
    if (Entry* entry = find(token))
        entry->device.loginOnXmpp = address;
}

// A parse error and a top-level value that is not an object both give an empty object after a
// warning, so callers find no devices in it.
QJsonObject DevicesListModel::readJsonObject(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning("Invalid JSON...\n");
        return QJsonObject();
    }
    if (!document.isObject()) {
        qWarning("Document is not an object");
        return QJsonObject();
    }
    return document.object();
}

// Turns the summary into a map for the paging. A text that is not one JSON object gives "object"
// false alone; otherwise the map holds the record counts, and "itemCount" only when the page names
// one.
QVariantMap DevicesListModel::readPage(const QString& text)
{
    const std::optional<DevicePageSummary> summary = DevicePageSummary::read(text);
    if (!summary) {
        qWarning("Device page is not a JSON object");
        return {{QStringLiteral("object"), false}};
    }
    // The paging refuses such a page; the list is not asked to read it.
    if (summary->records > 0 && summary->readable == 0)
        qWarning("Device page of %d records has no device with a token", summary->records);
    QVariantMap page{{QStringLiteral("object"), true},
                     {QStringLiteral("records"), summary->records},
                     {QStringLiteral("readable"), summary->readable}};
    if (summary->itemCount)
        page.insert(QStringLiteral("itemCount"), *summary->itemCount);
    return page;
}

// A text that does not parse gives an empty document and so no tokens; a list item that is not a
// string comes out as an empty string.
QStringList DevicesListModel::readGroupTokens(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    QStringList tokens;
    const QJsonArray array = document.object().value(QLatin1String("tokens")).toArray();
    tokens.reserve(array.size());
    for (const QJsonValue& token : array)
        tokens.append(token.toString());
    return tokens;
}

void DevicesListModel::removeDevice(const QString& token)
{
    // The removal notice is scheduled only when the token had a row.
    if (removeRow(token))
        scheduleNotification(PendingRemoved);
}

// The first argument is not read. A device whose token is empty is dropped by uniqueDevices and
// changes nothing; any other goes to the top, as a new row when its token is unknown.
void DevicesListModel::updateDeviceInfo(const QString&, const QString& deviceJsonString)
{
    const DeviceInfoBatch devices = uniqueDevices({DeviceInfo::fromJson(readJsonObject(deviceJsonString))});
    if (devices.isEmpty())
        return;
    DeviceInfo device = devices.first();
    // The portal's object carries no live state: keep the one the list has.
    if (const Entry* entry = find(device.mdmToken))
        device.keepLiveStateOf(entry->device);
    moveToTop({device});
}

// With deffered set, the status waits in the collector and reaches the list through
// slUpdateDeviceCurrentStatus. Otherwise it is applied now, and the device moves to the top even
// when its status is unchanged; an unknown token is ignored.
void DevicesListModel::updateCurrentStatus(const QString& token, int status, bool deffered)
{
    if (deffered) {
        m_collector->addStatus(token, status);
        return;
    }
    // A batched status still waiting is older than this one.
    m_collector->dropStatus(token);
    const Entry* entry = find(token);
    if (!entry)
        return;
    DeviceInfo device = entry->device;
    device.currentStatus = status;
    moveToTop({device});
}

void DevicesListModel::updateCurrentStatus(const QString& token, int status)
{
    updateCurrentStatus(token, status, false);
}

// A known token is updated where it stands and gets a dataChanged; an unknown one is appended at
// the end. The insertion notice is scheduled in both cases.
void DevicesListModel::addDevice(const QString& deviceJsonStr)
{
    const DeviceInfoBatch devices = uniqueDevices({DeviceInfo::fromJson(readJsonObject(deviceJsonStr))});
    if (devices.isEmpty())
        return;
    DeviceInfo device = devices.first();
    if (const Entry* entry = find(device.mdmToken))
        device.keepLiveStateOf(entry->device);
    insert(-1, {device});
    scheduleNotification(PendingInserted);
}

// The map goes into a shared pointer owned by a pool task, whose reset destroys the entries off
// the interface thread.
void DevicesListModel::freeLater(std::unordered_map<QString, Entry, TokenHash>&& entries)
{
    if (entries.empty())
        return;
    // Thousands of entries would hold the interface thread for milliseconds,
    // and nothing reads them any more.
    auto doomed = std::make_shared<std::unordered_map<QString, Entry, TokenHash>>(std::move(entries));
    QThreadPool::globalInstance()->start([doomed = std::move(doomed)]() mutable { doomed.reset(); });
}

// Replaces the whole list with a page; statusCode is only logged.
void DevicesListModel::setListData(const QString& unit, int statusCode)
{
    // The devices of the old list stay aside (no rows) until the new one is
    // in: their live state is read from there, without a copy of it.
    std::unordered_map<QString, Entry, TokenHash> previous;
    if (!m_rows.empty()) {
        beginRemoveRows(QModelIndex(), 0, int(m_rows.size()) - 1);
        m_rows.clear();
        m_orderKeys.clear();
        previous.swap(m_devices);
        m_unranked = 0;
        endRemoveRows();
    }

    const bool verbose = debugLinesWanted();
    DevicePage page = readDevicePage(unit);
    // The entries are made before the rows are announced (there are none
    // until then). A device of the old list moves its entry over, with its
    // live state, its folded name and its rank (still right among the devices
    // kept), instead of a new one being made and the old one freed. A token
    // named twice keeps its first place and takes its last record, as
    // uniqueDevices has it.
    std::vector<Entry*> rows;
    rows.reserve(size_t(page.devices.size()));
    m_devices.reserve(size_t(page.devices.size()));
    for (DeviceInfo& device : page.devices) {
        if (device.mdmToken.isEmpty()) {
            qWarning().noquote() << "Device without a token skipped: " + device.deviceInfoJson();
            continue;
        }
        // A token of the old list is found there only the first time it is
        // named: its entry has moved over by the second.
        const auto old = previous.find(device.mdmToken);
        if (old == previous.end()) {
            // For a token not in the old list, the first naming makes the entry and its row. A
            // repeat copies the live state the earlier record's entry holds, then takes the new
            // record without a second row.
            const auto [entry, fresh] = m_devices.try_emplace(device.mdmToken);
            if (!fresh) {
                device.currentStatus = entry->second.device.currentStatus;
                device.presenceMark = entry->second.device.presenceMark;
            }
            store(entry->second, device);
            if (fresh)
                rows.push_back(&entry->second);
            continue;
        }
        // The live state comes from the old entry, not from the page.
        device.currentStatus = old->second.device.currentStatus;
        device.presenceMark = old->second.device.presenceMark;
        if (verbose)
            qDebug().noquote() << "device " + device.mdmToken + " status restored to " +
                                      QString::number(device.currentStatus);
        auto moved = previous.extract(old);
        // m_unranked was reset with the old rows, so an old entry that still has no rank is
        // counted again as it comes back; store counts it only if it loses a rank it had.
        if (moved.mapped().rank < 0)
            ++m_unranked;
        store(moved.mapped(), device);
        // Inserting the node keeps the entry at its address, so the pointer taken here stays good
        // in the rows.
        rows.push_back(&m_devices.insert(std::move(moved)).position->second);
    }
    // The rows are announced in one insertion. renumberFrom(0) then sets each entry's row and
    // order key, which store could not do while the rows were empty.
    if (!rows.empty()) {
        beginInsertRows(QModelIndex(), 0, int(rows.size()) - 1);
        m_rows = std::move(rows);
        renumberFrom(0);
        rankIfWorthIt();
        endInsertRows();
    }
    // Announced even when the page brought no rows.
    scheduleNotification(PendingInserted);

    // What is left in previous is not in the new page: devices in a session are asked to close it
    // before their entries are freed.
    for (const auto& [token, entry] : previous) {
        const int status = entry.device.currentStatus;
        if (verbose)
            qDebug().noquote() << "Device " + token + " removed while at state: " + QString::number(status);
        if (isSessionStatus(status)) {
            qDebug("Closing session to removed device.");
            Q_EMIT sigClosingSession(token);
        }
    }
    freeLater(std::move(previous));

    qDebug().noquote() << "setListData called with statusCode: " + QString::number(statusCode);
    Q_EMIT sigDataPresent();
    qDebug("DevicesListModel::setListData END");
}

void DevicesListModel::setListData(const QString& unit)
{
    setListData(unit, 0);
}

// Applies a partial page. New devices are appended offline with no presence mark; changed ones
// take the list's live state and move to the top; identical ones are left alone. Tokens under
// "info" name devices to remove, and every change goes out in one sigDataUpdated after the list is
// updated.
void DevicesListModel::updateListData(const QString& responseJsonStr)
{
    const bool verbose = debugLinesWanted();
    if (verbose)
        qDebug().noquote() << "updateListData called: " + responseJsonStr;
    const DevicePage page = readDevicePage(responseJsonStr);
    const auto changes = ChangedDeviceInfoListPtr::create();
    DeviceInfoBatch added;
    DeviceInfoBatch updated;
    QStringList removed;
    QSet<QString> seen;

    for (DeviceInfo device : uniqueDevices(page.devices)) {
        seen.insert(device.mdmToken);
        const Entry* entry = find(device.mdmToken);
        if (!entry) {
            device.currentStatus = StatusOffline;
            device.presenceMark = 0;
            changes->append({device.mdmToken, device.loginOnXmpp, ChangedDeviceInfo::Added});
            added.append(std::move(device));
        } else if (device == entry->device) {
            if (verbose)
                qDebug().noquote() << "Skip updates. " + entry->device.displayName();
        } else {
            device.keepLiveStateOf(entry->device);
            if (verbose)
                qDebug().noquote() << "device " + device.mdmToken + " updated ";
            changes->append({device.mdmToken, device.loginOnXmpp, ChangedDeviceInfo::Updated});
            updated.append(std::move(device));
        }
    }

    // A token that is also one of the page's devices is not removed, a token named twice is
    // handled once, and an unknown one is skipped.
    for (const QString& token : page.info) {
        if (seen.contains(token))
            continue;
        seen.insert(token);
        const Entry* entry = find(token);
        if (!entry)
            continue;
        // Read before the signal: its receivers may change the list.
        const QString login = entry->device.loginOnXmpp;
        if (isSessionStatus(entry->device.currentStatus)) {
            qDebug().noquote() << "Closing session to removed device: " + token;
            Q_EMIT sigClosingSession(token);
        }
        removed.append(token);
        changes->append({token, login, ChangedDeviceInfo::Removed});
        qDebug().noquote() << "Device removed: " + token;
    }

    // Each removal is a row removal of its own and schedules the removed notice; updates and
    // additions follow.
    for (const QString& token : qAsConst(removed))
        removeDevice(token);
    if (!updated.isEmpty())
        moveToTop(updated);
    if (!added.isEmpty()) {
        insert(-1, added);
        scheduleNotification(PendingInserted);
    }
    Q_EMIT sigDataUpdated(changes);
}

void DevicesListModel::onRefresh()
{
    qDebug("refresh data");
    Q_EMIT sigRefresh();
}

// An invalid row gives an invalid index, whose data is empty for every role, so the map holds each
// role name with an empty value.
QVariantMap DevicesListModel::get(int row) const
{
    const QModelIndex at = index(row);
    QVariantMap values;
    for (auto it = m_roleNames.cbegin(); it != m_roleNames.cend(); ++it)
        values.insert(QString::fromLatin1(it.value()), data(at, it.key()));
    return values;
}

// Duplicates and token-less devices are dropped first, because moveToTop needs each token once.
void DevicesListModel::slUpdateDeviceInfoImmediately(const DevicesListModel::ScopeOfDevciesInfo& devices)
{
    moveToTop(uniqueDevices(devices));
}

// Unknown tokens and statuses equal to the current one are skipped.
void DevicesListModel::slUpdateDeviceCurrentStatus(const DevicesListModel::ScopeOfDevciesStatus& statuses)
{
    DeviceInfoBatch changed;
    std::vector<Entry*> entries;
    // A token named twice is rare: the entries are marked as they are met
    // (with the flag a move uses), and only then is the batch made unique.
    bool repeated = false;
    for (const auto& [token, status] : statuses) {
        Entry* entry = find(token);
        if (!entry || entry->device.currentStatus == status)
            continue;
        repeated = repeated || entry->moving;
        entry->moving = true;
        entries.push_back(entry);
        changed.append(entry->device);
        changed.last().currentStatus = status;
    }
    // The flags are cleared before any move, because moveByLayoutChange uses the same flag to
    // order rows.
    for (Entry* entry : entries)
        entry->moving = false;
    // A repeat sends the unique batch without entries, so moveByLayoutChange looks them up again.
    // Otherwise the entries found here go along, in the same order as the batch.
    if (repeated)
        moveToTop(uniqueDevices(changed));
    else if (!changed.isEmpty())
        moveToTop(changed, std::move(entries));
}

// Drops devices without a token and keeps each token once, at its first place with its last
// record: [A1, B, A2] gives [A2, B].
DeviceInfoBatch DevicesListModel::uniqueDevices(const DeviceInfoBatch& devices)
{
    // The usual list has neither: it is handed on as it is, without a copy.
    QSet<QString> tokens;
    tokens.reserve(devices.size());
    bool clean = true;
    for (const DeviceInfo& device : devices) {
        if (device.mdmToken.isEmpty() || tokens.contains(device.mdmToken)) {
            clean = false;
            break;
        }
        tokens.insert(device.mdmToken);
    }
    if (clean)
        return devices;

    DeviceInfoBatch unique;
    unique.reserve(devices.size());
    QHash<QString, int> place;
    place.reserve(devices.size());
    for (const DeviceInfo& device : devices) {
        if (device.mdmToken.isEmpty()) {
            qWarning().noquote() << "Device without a token skipped: " + device.deviceInfoJson();
            continue;
        }
        const auto it = place.constFind(device.mdmToken);
        if (it != place.constEnd()) {
            unique[it.value()] = device;
            continue;
        }
        place.insert(device.mdmToken, unique.size());
        unique.append(device);
    }
    return unique;
}

// The strict scanner reads most pages in one pass. Only when it refuses does the text go through
// QJsonDocument, where an invalid text gives an empty page.
DevicePage DevicesListModel::readDevicePage(const QString& text)
{
    if (std::optional<DevicePage> page = DevicePage::read(text))
        return std::move(*page);
    // Texts outside the strict grammar: Qt's parser takes a few of them, and
    // says why it refuses the others.
    const QJsonObject response = readJsonObject(text);
    DevicePage page;
    page.devices = parseDevices(response);
    // Only the string items of "info" are kept.
    for (const QJsonValue& value : response.value(QLatin1String("info")).toArray()) {
        if (value.isString())
            page.info.append(value.toString());
    }
    return page;
}

// Items that are not objects read as empty objects.
DeviceInfoBatch DevicesListModel::parseDevices(const QJsonObject& response)
{
    const QJsonArray array = response.value(QLatin1String("data")).toArray();
    DeviceInfoBatch devices;
    devices.reserve(array.size());
    for (const QJsonValue& value : array)
        devices.append(DeviceInfo::fromJson(value.toObject()));
    return devices;
}

// Returns a mutable pointer even from const methods. Entries live in map nodes, whose addresses
// hold across rehashing, so the pointer stays valid until the entry is erased.
DevicesListModel::Entry* DevicesListModel::find(const QString& token) const
{
    const auto it = m_devices.find(token);
    return it == m_devices.end() ? nullptr : const_cast<Entry*>(&it->second);
}

// Puts a device into its entry and keeps the derived data in step. A null folded name marks an
// entry never stored: it gets its folded name and is counted unranked. A known entry refolds its
// name only when the display name changed. It loses its rank, counted once, when its name, company
// name or id changed, since those decide compareEntries: rank 5 with a new company name becomes
// -1, and m_unranked grows by one.
void DevicesListModel::store(Entry& entry, const DeviceInfo& device)
{
    const bool fresh = entry.foldedDisplayName.isNull();
    const QString displayName = device.displayName();
    const bool renamed = !fresh && displayName != entry.device.displayName();
    if (fresh || renamed)
        entry.foldedDisplayName = displayName.toCaseFolded();
    const bool reordered =
        renamed || device.company.name != entry.device.company.name || device.id != entry.device.id;
    if (fresh || (reordered && entry.rank >= 0)) {
        entry.rank = -1;
        ++m_unranked;
    }
    entry.device = device;
    entry.online = isOnlineStatus(device.currentStatus);
    // The order key is refreshed only when the entry's row number still points back at it. During
    // setListData and between run removals the number can be stale or the rows empty, and
    // renumberFrom sets the keys later.
    const size_t row = size_t(entry.row);
    if (entry.row >= 0 && row < m_orderKeys.size() && row < m_rows.size() && m_rows[row] == &entry)
        m_orderKeys[row] = orderKey(entry);
}

// Known tokens are updated in place with a dataChanged; the rest become new rows at pos, where -1
// or a position past the end appends. Returns whether any row was added. Tokens in devices are
// expected once each, as uniqueDevices gives them.
bool DevicesListModel::insert(int pos, const DeviceInfoBatch& devices)
{
    std::vector<Entry*> added;
    added.reserve(size_t(devices.size()));
    std::vector<const DeviceInfo*> fresh;
    for (const DeviceInfo& device : devices) {
        if (Entry* entry = find(device.mdmToken)) {
            store(*entry, device);
            const QModelIndex changed = index(entry->row);
            Q_EMIT dataChanged(changed, changed);
        } else {
            fresh.push_back(&device);
        }
    }
    if (fresh.empty())
        return false;

    const int count = int(m_rows.size());
    if (pos < 0 || pos > count)
        pos = count;
    beginInsertRows(QModelIndex(), pos, pos + int(fresh.size()) - 1);
    for (const DeviceInfo* device : fresh) {
        Entry& entry = m_devices[device->mdmToken];
        store(entry, *device);
        added.push_back(&entry);
    }
    m_rows.insert(m_rows.begin() + pos, added.begin(), added.end());
    renumberFrom(pos);
    rankIfWorthIt();
    endInsertRows();
    return true;
}

// Removes the token's row and entry, keeps m_unranked counting only entries present, and renumbers
// the rows below.
bool DevicesListModel::removeRow(const QString& token)
{
    const auto it = m_devices.find(token);
    if (it == m_devices.end())
        return false;
    const int row = it->second.row;
    beginRemoveRows(QModelIndex(), row, row);
    if (it->second.rank < 0)
        --m_unranked;
    m_rows.erase(m_rows.begin() + row);
    m_devices.erase(it);
    renumberFrom(row);
    endRemoveRows();
    return true;
}

// Batches above MOVE_RUNS_LIMIT go through one layout change. Smaller ones remove the rows of the
// known devices, then insert the whole batch at the top in batch order.
void DevicesListModel::moveToTop(const DeviceInfoBatch& devices, std::vector<Entry*> entries)
{
    if (devices.isEmpty())
        return;
    if (size_t(devices.size()) > MOVE_RUNS_LIMIT) {
        moveByLayoutChange(devices, std::move(entries));
        return;
    }
    std::vector<int> leaving;
    leaving.reserve(size_t(devices.size()));
    for (const DeviceInfo& device : devices) {
        if (const Entry* entry = find(device.mdmToken))
            leaving.push_back(entry->row);
    }
    // Descending order lets each run be removed without shifting the rows of the runs still to
    // remove.
    std::sort(leaving.begin(), leaving.end(), std::greater<int>());
    moveByRemoval(devices, rowRuns(leaving));
}

// Groups descending row numbers into inclusive (first, last) runs of adjacent rows: [9, 8, 7, 4,
// 3] gives (7, 9) and (3, 4).
std::vector<std::pair<int, int>> DevicesListModel::rowRuns(const std::vector<int>& descendingRows)
{
    std::vector<std::pair<int, int>> runs;
    for (size_t i = 0; i < descendingRows.size();) {
        const int last = descendingRows[i];
        int first = last;
        while (++i < descendingRows.size() && descendingRows[i] == first - 1)
            --first;
        runs.emplace_back(first, last);
    }
    return runs;
}

// Rows and order keys are not renumbered between the removals: the runs were computed beforehand,
// and renumberFrom(0) sets them all after the insertion. Tokens without an entry get a fresh one
// here.
void DevicesListModel::moveByRemoval(const DeviceInfoBatch& devices,
                                     const std::vector<std::pair<int, int>>& runs)
{
    for (const auto& [first, last] : runs) {
        beginRemoveRows(QModelIndex(), first, last);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), 0, devices.size() - 1);
    std::vector<Entry*> top;
    top.reserve(size_t(devices.size()));
    for (const DeviceInfo& device : devices) {
        Entry& entry = m_devices[device.mdmToken];
        store(entry, device);
        top.push_back(&entry);
    }
    m_rows.insert(m_rows.begin(), top.begin(), top.end());
    renumberFrom(0);
    rankIfWorthIt();
    endInsertRows();
}

// Keeps the given entries when there is one per device; otherwise each is looked up. Devices
// without an entry are first inserted at the top by insert, with their own insertion signals, and
// are found again afterwards.
void DevicesListModel::moveByLayoutChange(const DeviceInfoBatch& devices, std::vector<Entry*> entries)
{
    // Each device is looked up once: a lookup in a large list is a cache miss.
    std::vector<Entry*> moved = std::move(entries);
    if (moved.size() != size_t(devices.size())) {
        moved.clear();
        for (const DeviceInfo& device : devices)
            moved.push_back(find(device.mdmToken));
    }
    DeviceInfoBatch fresh;
    for (int i = 0; i < devices.size(); ++i) {
        if (Entry* entry = moved[size_t(i)])
            store(*entry, devices[i]);
        else
            fresh.append(devices[i]);
    }
    insert(0, fresh);
    for (size_t i = 0; i < moved.size(); ++i) {
        if (!moved[i])
            moved[i] = find(devices[int(i)].mdmToken);
    }

    // Persistent indexes are pinned to their entries before the reorder and moved to each entry's
    // new row after it.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<Entry*> held;
    held.reserve(size_t(before.size()));
    for (const QModelIndex& index : before)
        held.push_back(m_rows[size_t(index.row())]);

    std::vector<Entry*> rows;
    rows.reserve(m_rows.size());
    // The batch goes first in its own order, and the moving flag keeps those entries from
    // appearing twice when the rest follow in their current order.
    for (Entry* entry : moved) {
        entry->moving = true;
        rows.push_back(entry);
    }
    for (Entry* entry : m_rows) {
        if (!entry->moving)
            rows.push_back(entry);
    }
    for (Entry* entry : moved)
        entry->moving = false;
    m_rows.swap(rows);
    renumberFrom(0);
    rankIfWorthIt();

    QModelIndexList after;
    after.reserve(before.size());
    for (int i = 0; i < before.size(); ++i)
        after.append(createIndex(held[size_t(i)]->row, before[i].column()));
    changePersistentIndexList(before, after);
    // The new data of the moved rows comes with the layout change: views read
    // every row again after it. A change of their data on top would make a
    // sorting proxy re-place each of them on its own, a pass over all its
    // rows per device.
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Rows above row keep their numbers and keys. The key vector is resized to the row count first, so
// it covers new rows and drops removed ones.
void DevicesListModel::renumberFrom(int row)
{
    m_orderKeys.resize(m_rows.size());
    for (size_t i = size_t(row); i < m_rows.size(); ++i) {
        m_rows[i]->row = int(i);
        m_orderKeys[i] = orderKey(*m_rows[i]);
    }
}

// rank is -1 for an entry without one, which compareOrder takes as the cue to compare fields.
DevicesListModel::OrderKey DevicesListModel::orderKey(const Entry& entry)
{
    return {entry.rank, entry.online, entry.device.id != -1};
}

// Ranks all rows once enough entries lack a rank: at least 64, or an eighth of the rows when that
// is more. For 1000 rows that is 125.
void DevicesListModel::rankIfWorthIt()
{
    if (m_unranked > 0 && m_unranked >= std::max<int>(64, int(m_rows.size()) / 8))
        rankAll();
}

void DevicesListModel::rankAll()
{
    // The texts compared are read through views kept in this array, so that
    // the sort touches a device's entry only when two names are the same.
    struct Ranked
    {
        QStringView name;
        Entry* entry;
    };
    std::vector<Ranked> order;
    order.reserve(m_rows.size());
    for (Entry* entry : m_rows)
        order.push_back({entry->foldedDisplayName, entry});
    std::sort(order.begin(), order.end(), [](const Ranked& left, const Ranked& right) {
        const int byName = left.name.compare(right.name);
        return byName != 0 ? byName < 0 : compareEntries(*left.entry, *right.entry) < 0;
    });
    // Ranks follow the sorted order from 0, so comparing ranks gives the same answer as
    // compareEntries; all keys are then refreshed.
    for (size_t i = 0; i < order.size(); ++i)
        order[i].entry->rank = int(i);
    m_unranked = 0;
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_orderKeys[i] = orderKey(*m_rows[i]);
}

// Notices of one kind collapse until the next event loop turn: a kind already pending posts
// nothing. When another kind joins, a second timer is posted; the first timer emits both, and the
// second finds nothing to send.
void DevicesListModel::scheduleNotification(Pending kind)
{
    if (m_pending & kind)
        return;
    m_pending |= kind | PendingInsertedOrRemoved;
    QTimer::singleShot(0, this, &DevicesListModel::emitPendingNotifications);
}

// Sends insertions, then removals, then the combined notice. Each flag is cleared before its
// signal, so a receiver that schedules again gets a new turn.
void DevicesListModel::emitPendingNotifications()
{
    if (m_pending & PendingInserted) {
        m_pending &= ~unsigned(PendingInserted);
        Q_EMIT sigDevicesWereInserted();
    }
    if (m_pending & PendingRemoved) {
        m_pending &= ~unsigned(PendingRemoved);
        Q_EMIT sigDevicesWereRemoved();
    }
    if (m_pending & PendingInsertedOrRemoved) {
        m_pending &= ~unsigned(PendingInsertedOrRemoved);
        Q_EMIT sigDevicesWereInsertedOrRemoved();
    }
}
