#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A D-Bus message bus of the test's own (dbus-daemon with the session
// configuration, on a socket in a temporary folder), stopped with the object.
class SessionBus final
{
public:
    SessionBus();
    ~SessionBus();
    Q_DISABLE_COPY_MOVE(SessionBus)

    // False (with the reason in error()) when the daemon does not come up.
    bool start();
    // What DBUS_SESSION_BUS_ADDRESS takes.
    QString address() const { return m_address; }
    QString error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};

} // namespace testsupport
