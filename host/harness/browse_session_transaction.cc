// kqhost's transactions: begin, commit, rollback, sleep.
#include "host/harness/browse_session.h"

bool CBrowseSession::_bRunTransactionCommand(const _stCommand&, bool*) { return false; }
