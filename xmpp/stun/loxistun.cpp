/*
 * Fronts one STUN session and one TURN session, storing each request with its session and
 * attaching it again to whatever result that session later emits.
 */
#include "xmpp/stun/loxistun.h"

#include "xmpp/stun/loxistunresolvesession.h"
#include "xmpp/stun/loxiturnallocatorsession.h"
#include "xmpp/stun/stuntestresult.h"

LoxiStun::LoxiStun() : m_turnSession(new LoxiTurnAllocatorSession), m_stunSession(new LoxiStunResolveSession)
{
    connect(m_turnSession, &LoxiTurnAllocatorSession::sigAllocateResult, this, &LoxiStun::onAllocateResult);
    connect(m_stunSession, &LoxiStunResolveSession::sigResolveResult, this, &LoxiStun::onStunResult);
}

LoxiStun::~LoxiStun()
{
    // The sessions have no parent; cutting their signals first keeps a late result from reaching
    // this object while they wait for deferred deletion.
    m_turnSession->disconnect(this);
    m_stunSession->disconnect(this);
    m_turnSession->deleteLater();
    m_stunSession->deleteLater();
}

void LoxiStun::resolve(const QString& ip, int port, const QString& user, const QString& password,
                       const LoxiCommandIq& iq)
{
    // Checked here as well, so the busy answer carries the caller's request rather than the one
    // the running test stored.
    if (m_stunSession->isBusy()) {
        QJsonObject result;
        loxistun::makeBusyResponse(result);
        emit sigStunResolveResult(result, iq);
        return;
    }
    m_stunSession->setIq(iq);
    // The cast keeps only the low 16 bits: a port of 70000 becomes 4464.
    m_stunSession->resolve(ip, quint16(port), user, password);
}

void LoxiStun::allocate(const QString& ip, int port, const QString& user, const QString& password,
                        const LoxiCommandIq& iq)
{
    if (m_turnSession->isBusy()) {
        QJsonObject result;
        loxistun::makeBusyResponse(result);
        emit sigAllocateResult(result, iq);
        return;
    }
    m_turnSession->setIq(iq);
    m_turnSession->allocate(ip, quint16(port), user, password);
}

void LoxiStun::onAllocateResult(const QJsonObject& result)
{
    emit sigAllocateResult(result, m_turnSession->iq());
}

void LoxiStun::onStunResult(const QJsonObject& result)
{
    emit sigStunResolveResult(result, m_stunSession->iq());
}
