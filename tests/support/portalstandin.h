#pragma once

#include "common/network/networkaccessmanager.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// The portal stand-in (tools/portal) as a child process on 127.0.0.1, on a port
// it picks, with a throw-away CA of its own and a generated fixture file.
class PortalStandIn final
{
public:
    struct Options
    {
        int devices = 12;
        int companies = 3;
        // The portals' domain: company portals are "<company>.<domain>".
        QString morvaDomain = QStringLiteral("morva.test");
        // The STUN and TURN servers of every takeover link; empty: the fixture's own.
        QString turnParams = {};
    };

    struct Reply
    {
        int status = 0;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QByteArray body;
        QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    };

    PortalStandIn();
    explicit PortalStandIn(Options options);
    ~PortalStandIn();
    Q_DISABLE_COPY_MOVE(PortalStandIn)

    quint16 port() const { return m_port; }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.crt")); }
    QString fixtureFile() const { return m_dir.filePath(QStringLiteral("fixture.json")); }
    QJsonObject fixture() const;
    // "*.test=<port>": every service name of the stand-in goes to it.
    QString hostMap() const;
    // The seams the product's network class needs to reach the stand-in.
    common::network::NetworkSeams seams(bool trustCa = true) const;

    // One request through the product's network class with seams(); waits for the answer.
    Reply request(const QByteArray& method, const QString& url, const QByteArray& body = {},
                  const QList<QPair<QByteArray, QByteArray>>& headers = {});
    // A request under the stand-in's admin prefix ("/requests", "/faults", ...).
    Reply admin(const QByteArray& method, const QString& path, const QByteArray& body = {});

private:
    void run(const QString& program, const QStringList& arguments);

    QTemporaryDir m_dir;
    QString m_morvaDomain;
    QProcess m_process;
    quint16 m_port = 0;
    std::unique_ptr<common::network::NetworkAccessManager> m_manager;
};

// Waits for a reply of any network access manager (bounded) and collects it.
PortalStandIn::Reply waitForReply(QNetworkReply* reply);

} // namespace testsupport
