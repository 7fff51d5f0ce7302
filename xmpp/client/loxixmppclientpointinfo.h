#pragma once

#include <QMetaType>
#include <QString>

// One XMPP endpoint: the controller's own login, a device's agent, a viewer or a
// remoting service. The client type is derived from the JID alone, so that the
// rest of the system can tell these apart by who sent a stanza.
class LoxiXmppClientPointInfo
{
public:
    // Flag values of clientType.
    enum ClientType
    {
        ClientNone = 0,
        ClientAgent = 1,
        ClientViewer = 2,
        ClientCompanyService = 4,
        ClientRemoting = 8,
        ClientVnc = 16,
    };
    enum OsType
    {
        OsNone = 0,
        OsWindows = 1,
        OsMac = 4,
    };

    LoxiXmppClientPointInfo() = default;
    explicit LoxiXmppClientPointInfo(const QString& jid);

    QString user;
    QString company;
    QString domain;
    QString host;
    QString resource;
    QString password;
    int port = 5222;
    int clientType = ClientNone;
    int osType = OsNone;
};

Q_DECLARE_METATYPE(LoxiXmppClientPointInfo)

namespace loxixmpp {

inline const QString VIEWER_PREFIX = QStringLiteral("fennviewer-");
inline const QString COMPANY_SERVICE_PREFIX = QStringLiteral("covejobwbtFMNOEZQCHEYULMYC915215");
inline const QString RESOURCE_WINDOWS = QStringLiteral("windows");
inline const QString RESOURCE_MAC = QStringLiteral("osx-client");
inline const QString RESOURCE_REMOTING = QStringLiteral("loxi-remoting");
inline const QString RESOURCE_VNC = QStringLiteral("vnc-remoting");

} // namespace loxixmpp

// The resource the controller logs in with on the given operating system.
QString clientResourceName(int osType);
