#pragma once

#include "xmpp/stanzas/loxicommandiq.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

class LoxiStunResolveSession;
class LoxiTurnAllocatorSession;

// Runs the STUN and TURN reachability tests that "check_turn" asks for, one of
// each kind at a time, and hands each result back with the request it answers.
class LoxiStun : public QObject
{
    Q_OBJECT

public:
    LoxiStun();
    ~LoxiStun() override;
    Q_DISABLE_COPY_MOVE(LoxiStun)

    // Only the low 16 bits of port are used; 0 means 3478.
    void resolve(const QString& ip, int port, const QString& user, const QString& password, const LoxiCommandIq& iq);
    void allocate(const QString& ip, int port, const QString& user, const QString& password,
                  const LoxiCommandIq& iq);

signals:
    void sigAllocateResult(const QJsonObject& result, const LoxiCommandIq& iq);
    void sigStunResolveResult(const QJsonObject& result, const LoxiCommandIq& iq);

public slots:
    void onAllocateResult(const QJsonObject& result);
    void onStunResult(const QJsonObject& result);

private:
    LoxiTurnAllocatorSession* m_turnSession;
    LoxiStunResolveSession* m_stunSession;
};
