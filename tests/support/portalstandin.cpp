#include "tests/support/portalstandin.h"

#include <QBuffer>
#include <QFile>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace testsupport {

namespace {

const QString portalDir = QStringLiteral(KESTRANE_PORTAL_DIR);
const QString node = QStringLiteral(KESTRANE_NODE_EXECUTABLE);
const QString certScript = QStringLiteral(KESTRANE_CERT_SCRIPT);
constexpr int waitMs = 30000;

} // namespace

PortalStandIn::PortalStandIn() : PortalStandIn(Options{}) {}

PortalStandIn::PortalStandIn(Options options) : m_morvaDomain(options.morvaDomain)
{
    // Certificates, the fixture and the CA file all live in m_dir, so without it nothing can
    // start.
    if (!m_dir.isValid())
        qFatal("no temporary folder for the portal stand-in");
    // Certificate names are a wildcard under the portal domain, the bare domain and zelo.test; run
    // aborts the test if the script fails.
    run(certScript,
        {m_dir.path(), QStringLiteral("*.") + m_morvaDomain, m_morvaDomain, QStringLiteral("zelo.test")});
    QStringList fixtureArguments{portalDir + QStringLiteral("/gen-fixture.js"),
                                 QStringLiteral("--devices"),
                                 QString::number(options.devices),
                                 QStringLiteral("--companies"),
                                 QString::number(options.companies),
                                 QStringLiteral("--morva-domain"),
                                 m_morvaDomain,
                                 QStringLiteral("--out"),
                                 fixtureFile()};
    if (!options.turnParams.isEmpty())
        fixtureArguments << QStringLiteral("--turn-params") << options.turnParams;
    run(node, fixtureArguments);

    // Stderr goes straight to the test's own output, while stdout stays readable for the listening
    // line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(node, {portalDir + QStringLiteral("/portal.js"), QStringLiteral("--cert-dir"),
                           m_dir.path(), QStringLiteral("--fixture"), fixtureFile()});
    const QRegularExpression listening(QStringLiteral("portal listening on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray output;
    while (m_port == 0) {
        if (!m_process.waitForReadyRead(waitMs))
            qFatal("the portal stand-in did not start: %s", output.constData());
        output += m_process.readAllStandardOutput();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch())
            m_port = static_cast<quint16>(match.captured(1).toUInt());
    }
    // The manager is built last, because seams() needs m_port through hostMap().
    m_manager = std::make_unique<common::network::NetworkAccessManager>(seams(), nullptr);
}

PortalStandIn::~PortalStandIn()
{
    m_manager.reset();
    // The child is terminated first and killed if it has not ended after 5 s; the second wait
    // reaps a killed process.
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

void PortalStandIn::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A timeout, a crash or a nonzero exit code all abort the test, with the merged output in the
    // message.
    if (!process.waitForFinished(waitMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), process.readAll().constData());
}

QJsonObject PortalStandIn::fixture() const
{
    QFile file(fixtureFile());
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(fixtureFile()));
    // A file that is not valid JSON gives an empty object rather than an error.
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString PortalStandIn::hostMap() const
{
    // Example: port 41234 gives "*.test=41234".
    return QStringLiteral("*.test=%1").arg(m_port);
}

common::network::NetworkSeams PortalStandIn::seams(bool trustCa) const
{
    // With trustCa false, an empty CA path is passed instead of caFile().
    return common::network::NetworkSeams::read(trustCa ? caFile() : QString(), hostMap());
}

PortalStandIn::Reply PortalStandIn::request(const QByteArray& method, const QString& url,
                                            const QByteArray& body,
                                            const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QNetworkRequest request{QUrl(url)};
    for (const auto& header : headers)
        request.setRawHeader(header.first, header.second);
    // A body is sent as JSON unless the caller gave its own Content-Type.
    if (!body.isEmpty() && !request.hasRawHeader("Content-Type"))
        request.setRawHeader("Content-Type", "application/json");
    QBuffer* buffer = nullptr;
    // An empty body sends no data device at all.
    if (!body.isEmpty()) {
        buffer = new QBuffer;
        buffer->setData(body);
        buffer->open(QIODevice::ReadOnly);
    }
    QNetworkReply* reply = m_manager->sendCustomRequest(request, method, buffer);
    // The buffer is parented to the reply, so it is deleted with the reply in waitForReply.
    if (buffer)
        buffer->setParent(reply);
    return waitForReply(reply);
}

PortalStandIn::Reply PortalStandIn::admin(const QByteArray& method, const QString& path,
                                          const QByteArray& body)
{
    return request(method, QStringLiteral("https://admin.") + m_morvaDomain + QStringLiteral("/__portal") + path, body);
}

PortalStandIn::Reply waitForReply(QNetworkReply* reply)
{
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that has already finished would not emit again, so it is checked first. A timeout
    // only warns: the reply is read anyway, and its status is 0 when no status code came.
    if (!reply->isFinished() && !finished.wait(waitMs))
        qWarning() << "no answer within" << waitMs << "ms for" << reply->url();
    PortalStandIn::Reply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    result.body = reply->readAll();
    // The reply is deleted here, so the caller must not use it afterwards.
    delete reply;
    return result;
}

} // namespace testsupport
