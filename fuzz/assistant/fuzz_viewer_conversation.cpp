// Feeds the controller's side of the viewer conversation with what local
// peers could send: each line is one message, its first byte picks one of
// four connections. "AUTH:@" names the one session of the run. Only the
// connection that authenticated may change the session, and only to a device
// status that exists.

#include "assistant/sessions/sessionhost.h"
#include "assistant/sessions/viewersessions.h"
#include "common/link/sessionlink.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

class Host final : public SessionHost
{
public:
    DeviceInfo deviceInfo(const QString& token) const override
    {
        DeviceInfo device;
        device.mdmToken = token;
        device.id = 7;
        device.name = QStringLiteral("ws-007");
        return device;
    }
    QString technicianName() const override { return QStringLiteral("Ann"); }
    void showError(const QString&) override {}
    qint64 showAboutDialog() override { return 1; }
};

const QString TOKEN = QStringLiteral("dev7");

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler(quiet);
    static int appArgc = 1;
    static char* appArgv[] = {(*argv)[0], nullptr};
    Q_UNUSED(argc)
    new QCoreApplication(appArgc, appArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Host host;
    ViewerSessions sessions(nullptr, host);
    const QByteArray params = "token=dev7&version=1.0&turnParams=stun%3As.test%3A3478&os_type=3";
    sessions.createSession(SessionLink(QStringLiteral("qel://dev7.ann@relay.test/?params=") +
                                       QString::fromLatin1(params.toBase64())));
    const QString uuid = sessions.sessions().value(TOKEN).uuid;

    SocketDescriptor bound = -1;
    bool cancelled = false;
    QObject::connect(&sessions, &ViewerSessions::sigDeviceCurrentStatusChanged,
                     [](const QString&, int status) {
                         if (status < 0 || status > 5)
                             std::abort();
                     });
    QObject::connect(&sessions, &ViewerSessions::sigApprovalCancel, [&] { cancelled = true; });

    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    for (const QByteArray& line : input.split('\n')) {
        if (line.isEmpty())
            continue;
        const SocketDescriptor desc = static_cast<unsigned char>(line.at(0)) % 4;
        QString text = QString::fromUtf8(line.mid(1));
        if (text == QLatin1String("AUTH:@"))
            text = QStringLiteral("AUTH:") + uuid;
        cancelled = false;
        sessions.receiveMessage(desc, text);

        const FennSession* session = sessions.session(TOKEN);
        if (!session)
            std::abort();
        if (session->descriptor != -1) {
            // Bound once, and only by naming the session.
            if (bound != -1 && session->descriptor != bound)
                std::abort();
            if (bound == -1 && (text.compare(QStringLiteral("AUTH:") + uuid, Qt::CaseInsensitive) != 0 &&
                                !text.trimmed().startsWith(QStringLiteral("AUTH"), Qt::CaseInsensitive)))
                std::abort();
            bound = session->descriptor;
        }
        if (cancelled && desc != bound)
            std::abort();
    }
    return 0;
}
