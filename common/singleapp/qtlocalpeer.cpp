/*
 * Defines the peer's only slot with an empty body.
 */
#include "common/singleapp/qtlocalpeer.h"

namespace SharedTools {

void QtLocalPeer::receiveConnection() {}

} // namespace SharedTools
