// The seams bound to the real host runtime, SQL client and Windows API.
#pragma once

#include "host/seams.hpp"

namespace tabload::win32::host {

// The Host of the Windows face; the same object for every call.
const Host& windowsHost();

}  // namespace tabload::win32::host
