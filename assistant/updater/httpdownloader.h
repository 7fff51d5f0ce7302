#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>

class QEventLoop;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Told of a download's progress; returning false cancels the download.
class DownloadProgressObserver
{
public:
    virtual ~DownloadProgressObserver() = default;
    virtual bool onProgress(qint64 done, qint64 total, bool) = 0;
};

// Fetches one URL into memory, following redirects itself, and waits for it in
// a local event loop: meant for a worker thread, never for the GUI thread. A
// download ends when the server stays silent for the time-out, when the body
// grows past the size limit, or when another thread calls cancel().
class HttpDownloader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpDownloader)

public:
    static constexpr int kMaxRedirectDepth = 10;

    explicit HttpDownloader(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000),
                            QObject* parent = nullptr);
    ~HttpDownloader() override;

    // True with the whole body in data(); false with the reply's error code (or
    // 10 after too many redirects) in networkError when one is given.
    bool download(const QString& url, DownloadProgressObserver* observer, int* networkError, int depth);
    QByteArray data() const { return m_data; }

    // Bodies longer than this fail the download as cancelled; 0 for no limit.
    void setMaxSize(qint64 bytes) { m_maxSize = bytes; }

    // Safe from any thread: ends the running download and refuses every later one.
    void cancel();

public Q_SLOTS:
    void abort();

private:
    void onReadyRead();
    void onDataTransferProgress(qint64 done, qint64 total);
    void onHttpFinished();
    void restartTimer();
    bool fetch(const QUrl& url, int* networkError, int depth);

    std::chrono::milliseconds m_timeout;
    QNetworkAccessManager* m_manager;
    QTimer* m_timer;
    QEventLoop* m_loop = nullptr;
    QNetworkReply* m_reply = nullptr;
    DownloadProgressObserver* m_observer = nullptr;
    QByteArray m_data;
    qint64 m_maxSize = 0;
    bool m_tooLarge = false;
    std::atomic_bool m_cancelled{false};
};
