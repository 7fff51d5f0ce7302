/*
 * Checks the download server's version file against the installed product version and reports the
 * result through signals. The HTTP downloader is made by createDownloader and dropped by
 * releaseDownloader under the lock that cancel also takes, so a cancel that comes before the
 * downloader exists is applied when it is made. checkVersion needs createDownloader first:
 * fetchVersionInfo emits sigBusy when no downloader exists or another fetch holds it. A newly
 * found version is signalled once, then kept as the remote version the next fetch compares
 * against.
 */
#include "assistant/updater/cupdater.h"

#include "assistant/updater/httpdownloader.h"
#include "common/constants/productconstants.h"
#include "common/settings/encryptedsettings.h"
#include "common/settings/globalsettings.h"
#include "common/telemetry/sentrellogger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonObject>

namespace {

const QString VERSION_FILE_PATH = QStringLiteral("/download/qel_windows_version");
const QString DOWNLOADED_VERSION_KEY = QStringLiteral("installator/downloaded_version");
const QString DOWNLOADED_CHECKSUM_KEY = QStringLiteral("installator/downloaded_cheksum");
const QString DOWNLOADED_PROTOCOL_KEY = QStringLiteral("installator/downloaded_protocol");

} // namespace

CUpdater::CUpdater(std::chrono::milliseconds downloadTimeout) : m_downloadTimeout(downloadTimeout) {}

CUpdater::~CUpdater() = default;

void CUpdater::createDownloader()
{
    std::lock_guard<std::mutex> guard(m_downloaderPointerLock);
    // A second call keeps the existing downloader.
    if (m_downloader)
        return;
    m_downloader = std::make_unique<HttpDownloader>(m_downloadTimeout);
    m_downloader->setMaxSize(kMaxVersionFileSize);
    // m_cancelled is never cleared, so every downloader made after a cancel starts out cancelled.
    if (m_cancelled)
        m_downloader->cancel();
}

void CUpdater::releaseDownloader()
{
    std::lock_guard<std::mutex> guard(m_downloaderPointerLock);
    // Aborted before it is destroyed, so a running download stops first.
    if (m_downloader)
        m_downloader->abort();
    m_downloader.reset();
}

void CUpdater::cancel()
{
    std::lock_guard<std::mutex> guard(m_downloaderPointerLock);
    m_cancelled = true;
    if (m_downloader)
        m_downloader->cancel();
}

void CUpdater::loadSettings(EncryptedSettings* settings)
{
    if (!settings)
        return;
    m_downloadedVersion = VersionInfo::parse(settings->value(DOWNLOADED_VERSION_KEY, QString()).toString());
    // The stored checksum goes into the version's text field, replacing whatever the parse put
    // there.
    m_downloadedVersion.text = settings->value(DOWNLOADED_CHECKSUM_KEY, QString()).toString();
    bool ok = false;
    const int protocol = settings->value(DOWNLOADED_PROTOCOL_KEY, -1).toInt(&ok);
    // A missing or non-numeric protocol gives -1.
    m_downloadedVersion.protocol = ok ? protocol : -1;
}

void CUpdater::setSettingsValue(const QString& key, const QVariant& value)
{
    // Queued to the application object's slot, so the write happens on its thread; without an
    // application the value is dropped.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, "onSetSettingsValue", Qt::QueuedConnection, Q_ARG(QString, key),
                                  Q_ARG(QVariant, value));
}

void CUpdater::checkVersion()
{
    qDebug() << "----------------------Check version------------------------";
    // The remote version stays at its last value when this fetch fails, and sigVersionInfo still
    // goes out with it.
    fetchVersionInfo();
    qDebug().noquote() << "Remote version:" << m_remoteVersion.toString();
    m_installed = VersionInfo::parse(PRODUCT_VERSION);
    // The installed version's protocol is fixed at 0 before the comparison.
    m_installed.protocol = 0;
    qDebug().noquote() << "Installed version: " + m_installed.toString();
    const int level = majorityLevel(m_installed, m_remoteVersion);
    const QString url = installerUrl(common::settings::GlobalSettings::downloadBaseUrl(),
                                     common::settings::GlobalSettings::location());
    Q_EMIT sigVersionInfo(m_installed.toString(), m_remoteVersion.toString(), url, level);
}

void CUpdater::fetchVersionInfo()
{
    // try_to_lock, so a second check emits sigBusy instead of waiting for the first.
    std::unique_lock<std::mutex> lock(m_downloaderLock, std::try_to_lock);
    if (!lock.owns_lock() || !m_downloader) {
        qDebug() << "can not acquire Downloader";
        Q_EMIT sigBusy();
        return;
    }
    const QString address = common::settings::GlobalSettings::downloadBaseUrl() + VERSION_FILE_PATH;
    int networkError = 0;
    QByteArray data;
    if (m_downloader->download(address, nullptr, &networkError, 0))
        data = m_downloader->data();
    // Unlocked before parsing, since only the download needs the downloader.
    lock.unlock();

    // A failed or empty download is logged with its network error and leaves the known remote
    // version unchanged.
    if (data.isEmpty()) {
        telemetry::sentrel::SentrelLogger::instance().logWarning(
            {{QStringLiteral("name"), QStringLiteral("update info unavailable")},
             {QStringLiteral("category"), QStringLiteral("updater")},
             {QStringLiteral("networkError"), QString::number(networkError)}});
        return;
    }
    const VersionInfo found = VersionInfo::parseFile(QString::fromUtf8(data));
    // Compared with the last fetched version, so a version already found is not signalled again.
    if (found.isNewerThan(m_remoteVersion))
        Q_EMIT sigNewVersionFind(found.toString());
    m_remoteVersion = found;
}
