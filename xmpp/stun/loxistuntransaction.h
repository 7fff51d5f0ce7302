#pragma once

#include <QObject>
#include <QTimer>
#include <QXmppStun.h>

#include <chrono>

// One STUN request and its answer over UDP: the request is sent at once and
// again after 500 ms, doubling the wait each time, seven sends in all; the
// transaction gives up sixteen times the first wait after the last send.
// finished() follows the answer or the give-up; a give-up leaves response()
// empty (type 0).
class LoxiStunTransaction final : public QObject
{
    Q_OBJECT

public:
    explicit LoxiStunTransaction(const QXmppStunMessage& request, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(LoxiStunTransaction)

    static constexpr std::chrono::milliseconds initialRetransmission{500};
    static constexpr int maximumSends = 7;
    static constexpr int finalWaitFactor = 16;

    void start();
    // True when message is an answer (success or error) to this request.
    bool isAnswer(const QXmppStunMessage& message) const;
    // Takes the answer; anything after the first is ignored.
    void readStun(const QXmppStunMessage& response);

    const QXmppStunMessage& request() const { return m_request; }
    const QXmppStunMessage& response() const { return m_response; }

signals:
    void writeStun(const QXmppStunMessage& request);
    void finished();

private:
    void onTimeout();

    QXmppStunMessage m_request;
    QXmppStunMessage m_response;
    QTimer m_timer;
    int m_sends = 0;
    bool m_done = false;
};
