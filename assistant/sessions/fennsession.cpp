/*
 * Builds a session record from its link text and makes the fresh random ids that sessions use.
 */
#include "assistant/sessions/fennsession.h"

#include <QUuid>

FennSession::FennSession(const QString& linkText)
    : link(linkText), linkViewerType(link.link.startsWith(QStringLiteral("qel://")) ? QStringLiteral("qel")
                                                                                    : QStringLiteral("fenn"))
{}

QString FennSession::newUuid()
{
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

QString FennSession::newSessionKey()
{
    return QUuid::createUuid().toString(QUuid::WithBraces);
}
