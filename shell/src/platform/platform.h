#pragma once

// Picks the platform file for this operating system; there is no silent fallback.
#if defined(__linux__)
#include "platform/linux/linux_platform.h"
namespace helmbay::platform {
using NativePlatform = LinuxPlatform;
}
#else
#error "helmbay has no platform layer for this operating system"
#endif
