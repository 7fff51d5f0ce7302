#include "assistant/takeover/takeoverreadiness.h"

void TakeoverReadiness::deviceListLoaded()
{
    m_deviceList = true;
    releasePendingLink();
}

void TakeoverReadiness::xmppResultsIn()
{
    m_xmppResults = true;
    releasePendingLink();
}

void TakeoverReadiness::reset()
{
    m_deviceList = false;
    m_xmppResults = false;
}

void TakeoverReadiness::releasePendingLink()
{
    // Whoever receives the link checks readiness first: the flags are already set.
    if (!isReady() || m_pendingLink.isEmpty())
        return;
    const QString link = m_pendingLink;
    m_pendingLink.clear();
    emit openFennLinkDelayed(link, QString());
}
