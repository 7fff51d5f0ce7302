#pragma once

#include "scene.h"
#include "tileencoder.h"
#include "wire/wire.h"

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

class QTcpSocket;
class SimDevice;
class SimServer;

// One connection from the remoting library: the greeting and its checks, then
// pictures at the frame rate, input recorded and acted on.
class SimSession final : public QObject
{
    Q_OBJECT

public:
    SimSession(SimServer& server, QTcpSocket* socket, int id);
    ~SimSession() override;

    int id() const { return m_id; }
    SimDevice* device() const { return m_device; }

    // Ends the session from the device's side with a goodbye carrying `reason`.
    void drop(quint32 reason);
    void sendRoute();
    void sendClipboard(const QString& text);
    void sendCursor();
    void sendAudioReset();
    void screensChanged();

Q_SIGNALS:
    void finished(SimSession* session);

private:
    void onReadyRead();
    void onDisconnected();
    void handleHello(const vantrix::wire::Message& message);
    void accept();
    void refuse(quint32 reason, const QString& why);
    bool handle(const vantrix::wire::Message& message);
    void selectScreen(qint32 screen);
    void sendDesktopSize();
    void sendFrame();
    void protocolError(const QString& error);
    void record(const QString& event, QJsonObject fields = {});
    void write(const std::function<void(vantrix::wire::Writer&)>& encode);
    void close();
    void finish();

    SimServer& m_server;
    QTcpSocket* m_socket;
    const int m_id;
    QPointer<SimDevice> m_device;
    vantrix::wire::FrameReader m_reader;
    bool m_greeted = false; // a Hello came
    bool m_live = false;
    bool m_keepAlive = false; // the client's Hello said it speaks Ping and Pong
    bool m_closed = false;
    bool m_finished = false;
    bool m_framePending = false; // a picture is scheduled (as-fast-as-possible mode)
    int m_selected = -1;
    quint64 m_frame = 0;
    QImage m_image;
    std::vector<std::uint8_t> m_pictureBytes;
    TileEncoder m_encoder;
    QTimer m_frameTimer;
};
