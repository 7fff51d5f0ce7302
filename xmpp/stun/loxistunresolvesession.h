/*
 * Declares the session that tests a STUN server's Binding answer on the LoxiReachabilitySession
 * base. resolve() defaults to port 3478. Results leave through sigResolveResult by way of
 * emitResult(), and hasTester() reports whether a resolver is held.
 */
#pragma once

#include "xmpp/stun/loxireachabilitysession.h"


class LoxiStunResolver;

// Runs one STUN Binding test at a time against a given server.
class LoxiStunResolveSession final : public LoxiReachabilitySession
{
    Q_OBJECT

public:
    LoxiStunResolveSession();
    ~LoxiStunResolveSession() override;
    Q_DISABLE_COPY_MOVE(LoxiStunResolveSession)

signals:
    void sigResolveResult(const QJsonObject& result);

public slots:
    void resolve(const QString& ip, quint16 port = 3478, const QString& user = {}, const QString& password = {});
    void onResolverlogMessage(QXmppLogger::MessageType type, const QString& msg);
    void onResolverOk();
    void onResolverFail();

protected:
    bool hasTester() const override { return m_resolver != nullptr; }
    void createTester(const QString& user, const QString& password) override;
    void runTester() override;
    void releaseTester() override;
    QJsonObject buildResult() const override;
    void emitResult(const QJsonObject& result) override { emit sigResolveResult(result); }

private:
    // Owned by this session from createTester() until releaseTester(); null when no test object
    // exists.
    LoxiStunResolver* m_resolver = nullptr;
};
