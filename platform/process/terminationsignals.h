#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform::process {

// SIGINT, SIGTERM and SIGHUP, delivered as the Qt signal `received` on the
// thread that built this object, so that a terminal's Ctrl+C or a session's
// end quits the event loop and the program closes down in order. One per process.
class TerminationSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminationSignals)

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the handlers could not be installed; the defaults then stay.
    bool isActive() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform::process
