#pragma once

#include <QObject>
#include <QString>

// Whether takeovers can start: the device list is loaded and every XMPP
// observer has reported. A link that arrives before that waits here and is
// released by whichever of the two events comes last.
class TakeoverReadiness final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void deviceListLoaded();
    void xmppResultsIn();
    // Logout: both flags are cleared; a pending link stays for the next login.
    void reset();

    bool isReady() const { return m_deviceList && m_xmppResults; }
    QString pendingLink() const { return m_pendingLink; }
    void setPendingLink(const QString& link) { m_pendingLink = link; }

signals:
    // The pending link, released once ready; the token is empty.
    void openFennLinkDelayed(const QString& url, const QString& token);

private:
    void releasePendingLink();

    bool m_deviceList = false;
    bool m_xmppResults = false;
    QString m_pendingLink;
};
