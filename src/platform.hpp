// The one place that chooses the platform: Windows' own headers, or
// elsewhere the project's layer that gives the same calls over Linux.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>
#else
#include "linux/windows_api.hpp"
#endif
