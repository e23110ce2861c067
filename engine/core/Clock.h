#pragma once

#include <cstdint>

// Milliseconds since the system started, as a 32-bit counter that wraps
// after about 49.7 days (the start-up seed and GetTicks both read it).
uint32_t SystemTicks();
