/*
 * Drives one STUN request through retransmission. start() makes the first send through
 * onTimeout(), which re-arms the single-shot timer and emits writeStun() each round until the send
 * limit is reached, then gives up. readStun() takes the first matching answer, stops the timer and
 * emits finished(). Either ending sets m_done, which blocks any further sends and answers.
 */
#include "xmpp/stun/loxistuntransaction.h"

LoxiStunTransaction::LoxiStunTransaction(const QXmppStunMessage& request, QObject* parent)
    : QObject(parent), m_request(request)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LoxiStunTransaction::onTimeout);
}

void LoxiStunTransaction::start()
{
    if (m_sends != 0 || m_done)
        return;
    onTimeout();
}

bool LoxiStunTransaction::isAnswer(const QXmppStunMessage& message) const
{
    const quint16 messageClass = message.messageClass();
    return (messageClass == QXmppStunMessage::Response || messageClass == QXmppStunMessage::Error) &&
           message.id() == m_request.id() && message.messageMethod() == m_request.messageMethod();
}

void LoxiStunTransaction::readStun(const QXmppStunMessage& response)
{
    if (m_done || !isAnswer(response))
        return;
    m_done = true;
    m_timer.stop();
    m_response = response;
    emit finished();
}

void LoxiStunTransaction::onTimeout()
{
    if (m_sends == maximumSends) {
        m_done = true;
        emit finished();
        return;
    }
    // The waits after sends one to six are 500, 1000, 2000, 4000, 8000 and 16000 ms. The seventh
    // send waits 500 × 16 = 8000 ms, so a silent server gives up after 39.5 s.
    const auto wait = m_sends + 1 == maximumSends ? initialRetransmission * finalWaitFactor
                                                  : initialRetransmission * (1 << m_sends);
    ++m_sends;
    m_timer.start(wait);
    emit writeStun(m_request);
}
