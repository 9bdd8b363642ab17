// The test stand-in for the outside lxhwDep.dll: it takes F9 and passes every other key, and records the
// calls it gets so that the tests can read them back through DepCall.
#pragma once

#include "lx/base.h"
#include "lx/user.h"

struct LxhwDepCall {
    HWND target;
    int code;
    WPARAM message;
    DWORD vk;
    DWORD scanCode;
};

// The index-th recorded call into *out; FALSE past the last one.
typedef BOOL (*PFN_DEPCALL)(int index, LxhwDepCall* out);
