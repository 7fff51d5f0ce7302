/*
 * Holds the shared run of one reachability test. startTest checks the port, the busy state and the
 * address, then has the subclass create and run its tester under a single-shot time limit. endTest
 * turns any outcome, including the timeout, into one emitted result.
 */
#include "xmpp/stun/loxireachabilitysession.h"

#include "xmpp/stun/stuntestlimit.h"
#include "xmpp/stun/stuntestresult.h"

LoxiReachabilitySession::LoxiReachabilitySession()
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    // A test that outlasts its limit ends with the connect-timeout error.
    connect(&m_timer, &QTimer::timeout, this, [this] { endTest(loxistun::ERROR_CONNECT_TIMEOUT); });
}

void LoxiReachabilitySession::startTest(const QString& ip, quint16 port, const QString& user,
                                        const QString& password)
{
    if (port == 0)
        port = loxistun::DEFAULT_PORT;
    if (isBusy()) {
        QJsonObject result;
        loxistun::makeBusyResponse(result);
        emitResult(result);
        return;
    }
    // Cleared before the address check so a bad-address result is built without the last test's
    // host.
    m_host.clear();
    m_port = port;
    QHostAddress address;
    if (!address.setAddress(ip.trimmed())) {
        QJsonObject result = buildResult();
        result[loxistun::KEY_ERROR] = loxistun::ERROR_BAD_IP + ip;
        emitResult(result);
        return;
    }
    m_testLog.clear();
    m_host = address;
    createTester(user, password);
    m_timer.start(loxistun::testLimit());
    runTester();
}

void LoxiReachabilitySession::appendLog(const QString& message)
{
    m_testLog += message + QLatin1Char('\n');
}

void LoxiReachabilitySession::endTest(const QString& error)
{
    QJsonObject result = buildResult();
    result[loxistun::KEY_ERROR] = error;
    // Idle before anyone hears of the result, so that its receiver may start
    // the next test at once.
    m_timer.stop();
    releaseTester();
    m_testLog.clear();
    emitResult(result);
}
