// kqhost's record writes: set, sethex, setnull, add, modify, delete, write.
#include "host/harness/browse_session.h"

bool CBrowseSession::_bRunWriteCommand(const _stCommand&, bool*) { return false; }
