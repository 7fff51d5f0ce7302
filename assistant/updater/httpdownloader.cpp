/*
 * Downloads one URL into memory through a blocking call. fetch sends a GET with redirects turned
 * off, waits in a local event loop until the reply finishes, then calls itself again for each
 * redirect target. Meanwhile onReadyRead collects the body and keeps it within the size limit, and
 * onDataTransferProgress reports progress and restarts the silence timer. The timer's expiry or
 * cancel() aborts the reply, which finishes it and so ends the wait. m_reply is the state that the
 * waiting fetch and these slots share.
 */
#include "assistant/updater/httpdownloader.h"

#include "common/network/networkaccessmanager.h"

#include <QDebug>
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

bool isWebScheme(const QUrl& url)
{
    // The scheme is compared in lower case, so "HTTPS" passes, while file, ftp or an empty scheme
    // is refused.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

HttpDownloader::HttpDownloader(std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), m_timeout(timeout), m_manager(new common::network::NetworkAccessManager(this)),
      m_timer(new QTimer(this))
{
    // Single-shot because it measures silence: each progress signal restarts it. When it fires,
    // the abort finishes the reply, and that ends the loop in fetch.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        qWarning() << "No data for" << m_timeout.count() << "ms: download cancelled";
        abort();
    });
}

HttpDownloader::~HttpDownloader()
{
    m_timer->disconnect();
    if (m_reply)
        m_reply->abort();
    qDebug() << "HttpDownloader::~HttpDownloader";
}

bool HttpDownloader::download(const QString& url, DownloadProgressObserver* observer, int* networkError,
                              int depth)
{
    // Reset for each download: a stale m_tooLarge would fail every later download as cancelled.
    m_observer = observer;
    m_data.clear();
    m_tooLarge = false;
    return fetch(QUrl(url), networkError, depth);
}

bool HttpDownloader::fetch(const QUrl& url, int* networkError, int depth)
{
    // Checked before every hop, so a cancel() made between redirects also stops the chain.
    if (m_cancelled) {
        if (networkError)
            *networkError = QNetworkReply::OperationCanceledError;
        return false;
    }
    if (!isWebScheme(url)) {
        qWarning() << "Download refused: not an http or https address:" << url.toDisplayString();
        if (networkError)
            *networkError = QNetworkReply::ProtocolUnknownError;
        return false;
    }

    QNetworkRequest request(url);
    // Redirects are followed here, so that each hop is checked and counted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_reply = m_manager->get(request);
    if (!m_reply)
        return false;
    connect(m_reply, &QNetworkReply::finished, this, &HttpDownloader::onHttpFinished);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpDownloader::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &HttpDownloader::onDataTransferProgress);

    qDebug() << "set timeout: " << m_timeout.count();
    m_timer->start(m_timeout);
    // A reply that is already finished will not emit finished again, so a loop started for it
    // would never be quit.
    if (!m_reply->isFinished()) {
        QEventLoop loop;
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
    }
    m_timer->stop();

    // m_reply is cleared so that abort() and the slots ignore the spent reply, and disconnecting
    // it keeps its late signals away from the next hop.
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    reply->disconnect(this);

    // A size overrun counts as a cancel whatever the reply reports, and the log names the limit.
    const int error = m_tooLarge ? int(QNetworkReply::OperationCanceledError) : int(reply->error());
    if (networkError)
        *networkError = error;
    if (error != QNetworkReply::NoError) {
        if (m_tooLarge)
            qWarning() << "network error: the answer is longer than" << m_maxSize << "bytes";
        else
            qWarning() << "network error: " << reply->errorString();
        return false;
    }

    // Because the redirect policy is manual, a redirect finishes without error and carries its
    // Location here. Without it, the body is final.
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (!target.isValid())
        return true;
    // Starting from depth 0, the redirects met at depths 0 to 10 are followed, so the twelfth one
    // fails.
    if (depth > kMaxRedirectDepth) {
        qWarning() << "Too many redirects at" << url.toDisplayString();
        if (networkError)
            *networkError = QNetworkReply::TooManyRedirectsError;
        return false;
    }
    // A relative Location names a place on the server that answered.
    const QUrl next = url.resolved(target.toUrl());
    qDebug() << "Redirected to" << next.toDisplayString();
    // Drops the redirect answer's own body so that it does not come before the target's.
    m_data.clear();
    return fetch(next, networkError, depth + 1);
}

void HttpDownloader::cancel()
{
    // The flag is atomic, so any thread may set it. abort is queued so that it runs on this
    // object's thread, where the local loop delivers it.
    m_cancelled = true;
    QMetaObject::invokeMethod(this, &HttpDownloader::abort, Qt::QueuedConnection);
}

void HttpDownloader::abort()
{
    if (m_reply)
        m_reply->abort();
}

void HttpDownloader::onReadyRead()
{
    // Chunks that arrive after a size abort are dropped.
    if (!m_reply || m_tooLarge)
        return;
    const QByteArray chunk = m_reply->readAll();
    // Example: with a limit of 65536 and 60000 bytes held, a chunk of 8000 gives 68000, so the
    // body is dropped. A body of exactly the limit still fits.
    if (m_maxSize > 0 && m_data.size() + chunk.size() > m_maxSize) {
        m_tooLarge = true;
        m_data.clear();
        m_reply->abort();
        return;
    }
    m_data += chunk;
}

void HttpDownloader::onDataTransferProgress(qint64 done, qint64 total)
{
    // The timer is stopped while the observer runs, so that its time does not count as server
    // silence. Progress of a 302 reply belongs to the redirect, not to the download.
    m_timer->stop();
    if (m_observer && m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 302) {
        // Aborted rather than only left: a download the observer stopped is
        // not complete and must not come back as a success.
        if (!m_observer->onProgress(done, total, true)) {
            m_reply->abort();
            return;
        }
    }
    restartTimer();
}

void HttpDownloader::onHttpFinished()
{
    // m_loop is null when the reply finished before the loop started, and the check after get
    // already covers that case.
    m_timer->stop();
    if (m_loop)
        m_loop->quit();
}

void HttpDownloader::restartTimer()
{
    m_timer->start(m_timeout);
}
