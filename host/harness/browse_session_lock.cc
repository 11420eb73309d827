// kqhost's locks: lock, unlock, lockfile, unlockfile, release.
#include "host/harness/browse_session.h"

bool CBrowseSession::_bRunLockCommand(const _stCommand&, bool*) { return false; }
