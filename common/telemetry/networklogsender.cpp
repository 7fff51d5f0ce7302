/*
 * Owns the worker thread and its NetworkQueueWorker, and reaches the worker only through signals:
 * provider registration and removal, global options, and the stop request. Provider signals
 * connect straight to the worker, so events never pass through this object. stop, which the
 * destructor also calls, waits up to DRAIN_TIMEOUT for the worker's finalized signal and then ends
 * the thread.
 */
#include "common/telemetry/networklogsender.h"

#include "common/telemetry/networkqueueworker.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace telemetry {

using internal::NetworkQueueWorker;

NetworkLogSender::NetworkLogSender(QObject* parent) : QObject(parent)
{
    internal::LogProvider::registerIdType();
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("NetworkLogSender_Thread"));
    m_worker = new NetworkQueueWorker;
    // The worker has no parent, so it can be moved; its onFinish schedules its own deletion.
    m_worker->moveToThread(m_thread);
    // The objects live on different threads, so these connections are queued and every worker slot
    // runs on the worker thread.
    connect(m_thread, &QThread::started, m_worker, &NetworkQueueWorker::onStart);
    connect(m_thread, &QThread::finished, m_worker, &NetworkQueueWorker::onFinish);
    connect(this, &NetworkLogSender::registeredProvider, m_worker, &NetworkQueueWorker::onRegisteredProvider);
    connect(this, &NetworkLogSender::unregisteredProvider, m_worker,
            &NetworkQueueWorker::onUnregisteredProvider);
    connect(this, &NetworkLogSender::sendGlobalOptions, m_worker, &NetworkQueueWorker::onSendGlobalOptions);
    connect(this, &NetworkLogSender::stopped, m_worker, &NetworkQueueWorker::onStopped);
    m_thread->start();
}

NetworkLogSender::~NetworkLogSender()
{
    stop();
}

void NetworkLogSender::registerProvider(internal::LogProvider* provider)
{
    // After stop the worker pointer is null, so registrations are ignored.
    if (!m_worker)
        return;
    // Connected before the registration is announced: all three travel through the
    // worker thread's queue in order, so the registration is handled first.
    connect(provider, &internal::LogProvider::sendOptions, m_worker, &NetworkQueueWorker::onSendOptions,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(provider, &internal::LogProvider::sendEvent, m_worker, &NetworkQueueWorker::onSendEvent,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    Q_EMIT registeredProvider(provider->id());
}

void NetworkLogSender::unregisterProvider(internal::LogProvider* provider)
{
    if (!m_worker)
        return;
    disconnect(provider, &internal::LogProvider::sendOptions, m_worker, &NetworkQueueWorker::onSendOptions);
    disconnect(provider, &internal::LogProvider::sendEvent, m_worker, &NetworkQueueWorker::onSendEvent);
    Q_EMIT unregisteredProvider(provider->id());
}

void NetworkLogSender::stop()
{
    if (m_worker) {
        QEventLoop loop;
        connect(m_worker, &NetworkQueueWorker::finalized, &loop, &QEventLoop::quit);
        // Bounds the wait: if the queues never drain, the loop still quits after DRAIN_TIMEOUT.
        QTimer::singleShot(DRAIN_TIMEOUT, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        Q_EMIT stopped();
        // A local event loop blocks the caller while this thread's events are still handled.
        loop.exec();
        m_worker = nullptr;
    }
    if (m_thread) {
        // Cuts every outgoing connection of this object, so nothing more is queued to the worker.
        disconnect(this, nullptr, nullptr, nullptr);
        m_thread->quit();
        // Blocks until the thread has ended.
        m_thread->wait();
        // Deleted here rather than later from the event loop, which may not run again.
        delete m_thread;
        m_thread = nullptr;
    }
}

} // namespace telemetry
