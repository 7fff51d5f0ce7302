#pragma once

#include <QByteArray>
#include <QProcess>

namespace testsupport {

// A private X server (Xvfb) on a display number it picks itself, for tests
// that need a real display. Stopped when the object dies.
class VirtualDisplay final
{
public:
    VirtualDisplay();
    ~VirtualDisplay();
    Q_DISABLE_COPY_MOVE(VirtualDisplay)

    // Starts the server; false (with the reason in errorString) when it could not.
    bool start();
    // The value for DISPLAY, such as ":12".
    QByteArray name() const { return m_name; }
    QString errorString() const { return m_error; }

private:
    QProcess m_server;
    QByteArray m_name;
    QString m_error;
};

} // namespace testsupport
