#include "core/Clock.h"

#include <ctime>

uint32_t SystemTicks() {
    // The boot-time clock keeps counting while the machine sleeps, like the
    // tick count the engine's timing was designed around.
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}
