#pragma once

// A Log whose lines a test reads back, each as "<level number> <text>"
// (for example "1 No available audio devices" for a Warning).

#include <string>
#include <vector>

#include "core/Log.h"

struct CapturedLog {
    Log log;
    std::vector<std::string> lines;
    CapturedLog() {
        log.sink = [this](LogLevel level, const std::string& text) {
            lines.push_back(std::to_string(static_cast<int>(level)) + " " + text);
        };
    }
};
