/*
 * Runs a TURN allocation test through a LoxiTurnAllocation and reports it as JSON, using the same
 * hooks as the STUN resolve session. connected() ends the test with no error, and disconnected()
 * ends it with a connect failure. The allocation's log lines join the test log. Releasing the
 * tester asks the allocation to free its relay on the server and delete itself.
 */
#include "xmpp/stun/loxiturnallocatorsession.h"

#include "xmpp/stun/loxiturnallocation.h"
#include "xmpp/stun/stuntestresult.h"

#include <QDebug>

LoxiTurnAllocatorSession::LoxiTurnAllocatorSession() = default;

LoxiTurnAllocatorSession::~LoxiTurnAllocatorSession()
{
    // Destroying the session mid-test still frees a relay that has already been allocated.
    releaseTester();
}

void LoxiTurnAllocatorSession::allocate(const QString& ip, quint16 port, const QString& user,
                                        const QString& password)
{
    startTest(ip, port, user, password);
}

void LoxiTurnAllocatorSession::createTester(const QString& user, const QString& password)
{
    releaseTester();
    m_allocation = new LoxiTurnAllocation;
    connect(m_allocation, &LoxiTurnAllocation::logMessage, this, &LoxiTurnAllocatorSession::onAllocatorlogMessage);
    connect(m_allocation, &LoxiTurnAllocation::connected, this, &LoxiTurnAllocatorSession::onAllocatorOk);
    connect(m_allocation, &LoxiTurnAllocation::disconnected, this, &LoxiTurnAllocatorSession::onAllocatorFail);
    m_allocation->setServer(m_host, m_port);
    // Empty credentials are not passed on, which leaves the allocation's own empty strings in
    // place.
    if (!user.isEmpty())
        m_allocation->setUser(user);
    if (!password.isEmpty())
        m_allocation->setPassword(password);
}

void LoxiTurnAllocatorSession::runTester()
{
    m_allocation->connectToHost();
}

void LoxiTurnAllocatorSession::releaseTester()
{
    if (!m_allocation)
        return;
    // Connections are cut first, so nothing the allocation emits while releasing reaches this
    // session.
    m_allocation->disconnect(this);
    // From here the allocation deletes itself, either after the server's answer or after
    // releaseLimit. Clearing the pointer makes hasTester() false at once.
    m_allocation->releaseAndDelete();
    m_allocation = nullptr;
}

void LoxiTurnAllocatorSession::onAllocatorlogMessage(QXmppLogger::MessageType, const QString& msg)
{
    appendLog(msg);
}

void LoxiTurnAllocatorSession::onAllocatorOk()
{
    qDebug() << "allocator: connected";
    // An empty string means success. A missing allocation is reported as its own error.
    endTest(m_allocation ? QString() : loxistun::ERROR_EMPTY_ALLOCATOR);
}

void LoxiTurnAllocatorSession::onAllocatorFail()
{
    endTest(loxistun::ERROR_CONNECT_FAIL);
}

QJsonObject LoxiTurnAllocatorSession::buildResult() const
{
    QJsonObject result{
        {loxistun::KEY_TURN_HOST, m_host.isNull() ? QString() : m_host.toString()},
        {loxistun::KEY_TURN_PORT, m_port},
    };
    // The relayed fields appear only while an allocation is held. A null address is written as an
    // empty string.
    if (m_allocation) {
        result[loxistun::KEY_TURN_RELAYED_HOST] =
            m_allocation->relayedHost().isNull() ? QString() : m_allocation->relayedHost().toString();
        result[loxistun::KEY_TURN_RELAYED_PORT] = m_allocation->relayedPort();
    }
    result[loxistun::KEY_ERROR] = QString();
    result[loxistun::KEY_LOG] = m_testLog;
    return result;
}
