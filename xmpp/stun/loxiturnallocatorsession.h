#pragma once

#include "xmpp/stun/loxireachabilitysession.h"


class LoxiTurnAllocation;

// Runs one TURN allocation test at a time against a given server; the relay of
// a finished test is freed on the server at once.
class LoxiTurnAllocatorSession final : public LoxiReachabilitySession
{
    Q_OBJECT

public:
    LoxiTurnAllocatorSession();
    ~LoxiTurnAllocatorSession() override;
    Q_DISABLE_COPY_MOVE(LoxiTurnAllocatorSession)

signals:
    void sigAllocateResult(const QJsonObject& result);

public slots:
    void allocate(const QString& ip, quint16 port = 3478, const QString& user = {}, const QString& password = {});
    void onAllocatorlogMessage(QXmppLogger::MessageType type, const QString& msg);
    void onAllocatorOk();
    void onAllocatorFail();

protected:
    bool hasTester() const override { return m_allocation != nullptr; }
    void createTester(const QString& user, const QString& password) override;
    void runTester() override;
    void releaseTester() override;
    QJsonObject buildResult() const override;
    void emitResult(const QJsonObject& result) override { emit sigAllocateResult(result); }

private:
    LoxiTurnAllocation* m_allocation = nullptr;
};
