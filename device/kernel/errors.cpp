#include "lx/errors.h"

namespace {
// Device threads are host threads, so the platform's per-thread last error is a host thread-local.
thread_local DWORD lastError = 0;
}  // namespace

LX_API DWORD GetLastError(void) { return lastError; }
LX_API void SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }
