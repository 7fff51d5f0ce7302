/*
 * Runs a STUN Binding test through a LoxiStunResolver that this session owns, and reports the
 * outcome as a JSON object. resolve() hands the server and credentials to the
 * LoxiReachabilitySession base through startTest(). This file supplies the hooks that base
 * declares: they create the resolver wired to this session's slots, start it, and get rid of it.
 * The resolver's log lines go into the test log. Its resolved() and error() end the test, with no
 * error text or with a named one.
 */
#include "xmpp/stun/loxistunresolvesession.h"

#include "xmpp/stun/loxistunresolver.h"
#include "xmpp/stun/stuntestresult.h"

#include <QDebug>

LoxiStunResolveSession::LoxiStunResolveSession() = default;

LoxiStunResolveSession::~LoxiStunResolveSession()
{
    // Releasing here keeps a resolver that is still running from calling back into a session that
    // no longer exists.
    releaseTester();
}

void LoxiStunResolveSession::resolve(const QString& ip, quint16 port, const QString& user, const QString& password)
{
    startTest(ip, port, user, password);
}

void LoxiStunResolveSession::createTester(const QString& user, const QString& password)
{
    // Any earlier resolver is released first, so at most one resolver is held and an old one
    // cannot end the new test.
    releaseTester();
    m_resolver = new LoxiStunResolver;
    connect(m_resolver, &LoxiStunResolver::logMessage, this, &LoxiStunResolveSession::onResolverlogMessage);
    connect(m_resolver, &LoxiStunResolver::resolved, this, &LoxiStunResolveSession::onResolverOk);
    connect(m_resolver, &LoxiStunResolver::error, this, &LoxiStunResolveSession::onResolverFail);
    m_resolver->setStunServer(m_host, m_port);
    // Empty credentials are not passed on, which leaves the resolver's own empty strings in place.
    if (!user.isEmpty())
        m_resolver->setUsername(user);
    if (!password.isEmpty())
        m_resolver->setPassword(password);
}

void LoxiStunResolveSession::runTester()
{
    m_resolver->resolve();
}

void LoxiStunResolveSession::releaseTester()
{
    if (!m_resolver)
        return;
    // This drops every connection from the resolver to this session, so a late resolved() or
    // error() no longer reaches endTest().
    m_resolver->disconnect(this);
    // deleteLater() defers destruction to the event loop, so a resolver whose signal is still
    // being delivered is not destroyed in the middle of its own call.
    m_resolver->deleteLater();
    m_resolver = nullptr;
}

void LoxiStunResolveSession::onResolverlogMessage(QXmppLogger::MessageType, const QString& msg)
{
    appendLog(msg);
}

void LoxiStunResolveSession::onResolverOk()
{
    qDebug() << "stun: address resolved";
    // An empty string means success. A missing resolver is reported as its own error, not as a
    // failed bind.
    endTest(m_resolver ? QString() : loxistun::ERROR_EMPTY_RESOLVER);
}

void LoxiStunResolveSession::onResolverFail()
{
    endTest(loxistun::ERROR_STUN_BIND_FAIL);
}

QJsonObject LoxiStunResolveSession::buildResult() const
{
    QJsonObject result{
        {loxistun::KEY_STUN_HOST, m_host.isNull() ? QString() : m_host.toString()},
        {loxistun::KEY_STUN_PORT, m_port},
    };
    // The mapped fields appear only while a resolver is held. A null address is written as an
    // empty string rather than as the text of a null QHostAddress.
    if (m_resolver) {
        result[loxistun::KEY_MAPPED_HOST] =
            m_resolver->mappedHost().isNull() ? QString() : m_resolver->mappedHost().toString();
        result[loxistun::KEY_MAPPED_PORT] = m_resolver->mappedPort();
    }
    result[loxistun::KEY_ERROR] = QString();
    result[loxistun::KEY_LOG] = m_testLog;
    return result;
}
