#pragma once

#include "xmpp/stanzas/loxicommandiq.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QXmppLogger.h>

// What a STUN test and a TURN test have in common: one test at a time with its
// own tester object, a time limit, the tester's log, the server asked for and
// the request that the result answers.
class LoxiReachabilitySession : public QObject
{
    Q_OBJECT

public:
    LoxiReachabilitySession();
    Q_DISABLE_COPY_MOVE(LoxiReachabilitySession)

    // The request the current or last test answers.
    const LoxiCommandIq& iq() const { return m_iq; }
    void setIq(const LoxiCommandIq& iq) { m_iq = iq; }
    bool isBusy() const { return hasTester(); }

protected:
    // Starts a test, or emits the busy or bad-address result at once.
    void startTest(const QString& ip, quint16 port, const QString& user, const QString& password);
    void appendLog(const QString& message);
    // Releases the tester and emits the result, built before, with its error text.
    void endTest(const QString& error);

    virtual bool hasTester() const = 0;
    // Creates the tester for host and port and connects its signals.
    virtual void createTester(const QString& user, const QString& password) = 0;
    virtual void runTester() = 0;
    virtual void releaseTester() = 0;
    virtual QJsonObject buildResult() const = 0;
    virtual void emitResult(const QJsonObject& result) = 0;

    QHostAddress m_host;
    quint16 m_port = 0;
    QString m_testLog;

private:
    QTimer m_timer;
    LoxiCommandIq m_iq;
};
