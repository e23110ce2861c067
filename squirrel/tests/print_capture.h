// A print function for tests: what a VM prints is appended to *g_out
// (tests run one VM at a time; null: printing is dropped).
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

#include "squirrel.h"

inline std::string* g_out = nullptr;

inline void Print(HSQUIRRELVM, const SQChar* format, ...) {
    char buf[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (g_out) *g_out += buf;
}
