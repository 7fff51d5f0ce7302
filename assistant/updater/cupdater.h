#pragma once

#include "assistant/updater/versioninfo.h"

#include <QObject>
#include <QVariant>

#include <chrono>
#include <memory>
#include <mutex>

class EncryptedSettings;
class HttpDownloader;

// One check for a newer version: reads the version file of the download server,
// compares it with the running program and reports the result with
// sigVersionInfo. Lives on the update thread; checkVersion blocks that thread
// for at most the download's time-out after the last data.
class CUpdater final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CUpdater)

public:
    // A version file is a few short lines; anything longer is not one.
    static constexpr qint64 kMaxVersionFileSize = 64 * 1024;

    explicit CUpdater(std::chrono::milliseconds downloadTimeout = std::chrono::milliseconds(10000));
    ~CUpdater() override;

    // Made and deleted on the update thread, where the downloader works.
    void createDownloader();
    void releaseDownloader();
    // Safe from any thread: ends a running download and refuses later ones.
    void cancel();

    void checkVersion();

    // The folder of the running program.
    void setProgramFolder(const QString& folder) { m_programFolder = folder; }
    QString programFolder() const { return m_programFolder; }

    VersionInfo remoteVersion() const { return m_remoteVersion; }
    VersionInfo downloadedVersion() const { return m_downloadedVersion; }

    virtual void loadSettings(EncryptedSettings* settings);
    virtual void setSettingsValue(const QString& key, const QVariant& value);

Q_SIGNALS:
    void sigNewVersionFind(const QString& version);
    void sigVersionInfo(const QString& installedVersion, const QString& newVersion, const QString& ulr,
                        int magorityLevel);
    void sigNewInstallatorDownloaded(const QString& version, const QString& path);
    void sigInstallatorDownloadFailed(const QString& version, const QString& path, const QString& error);
    void sigBusy();

private:
    void fetchVersionInfo();

    VersionInfo m_remoteVersion;
    VersionInfo m_downloadedVersion;
    VersionInfo m_installed;
    std::chrono::milliseconds m_downloadTimeout;
    // Guards the pointer, which cancel() reads from another thread.
    std::mutex m_downloaderPointerLock;
    std::unique_ptr<HttpDownloader> m_downloader;
    bool m_cancelled = false;
    // Keeps two fetches from sharing the downloader.
    std::mutex m_downloaderLock;
    QString m_programFolder;
};
