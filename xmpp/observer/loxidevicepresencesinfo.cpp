/*
 * Builds the record of a device with nothing online, and registers the presence types by name so
 * queued signals can carry them.
 */
#include "xmpp/observer/loxidevicepresencesinfo.h"

#include "common/constants/productconstants.h"
#include "xmpp/client/loxixmppclientpointinfo.h"

LoxiDevicePresencesInfo LoxiDevicePresencesInfo::offline(const QString& bareJid)
{
    // The user part is parsed from the JID, and both numbers start at zero: no client-type flags
    // online and no system seen.
    return {LoxiXmppClientPointInfo(bareJid).user, bareJid, 0, 0};
}

void registerPresenceMetaTypes()
{
    qRegisterMetaType<LoxiDevicePresencesInfo>("LoxiDevicePresencesInfo");
    qRegisterMetaType<QelPresenceInfoListPtr>(QEL_PRESENCE_INFO_LIST_PTR_TYPE);
    qRegisterMetaType<QelPresenceInfoSetPtr>(QEL_PRESENCE_INFO_SET_PTR_TYPE);
}
