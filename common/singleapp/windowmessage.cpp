/*
 * Gets the id from registerMessage on the first call and returns that same id on every later call.
 */
#include "common/singleapp/windowmessage.h"

#include "common/constants/productconstants.h"
#include "platform/instance/registeredmessage.h"

unsigned int windowMessageId()
{
    static const unsigned int id = platform::instance::registerMessage(WINDOW_MESSAGE_NAME);
    return id;
}
