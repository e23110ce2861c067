// printf-style formatting behind format(), printf() and sqstd_format, kept
// apart from the VM so it can be tested on its own.
#pragma once
#include <cstddef>
#include <string>

#include "squirrel.h"

// The arguments after the format string. Each getter fails (returns false)
// when argument i has a type the conversion does not take.
class FormatArgs {
public:
    virtual ~FormatArgs() = default;
    virtual int Count() const = 0;
    // Integers as they are, floats truncated toward zero, bools as 0/1.
    virtual bool GetInteger(int i, SQInteger* out) const = 0;
    // Floats as they are, integers converted.
    virtual bool GetFloat(int i, SQFloat* out) const = 0;
    // Strings only; the text ends at its first NUL byte.
    virtual bool GetString(int i, const char** out) const = 0;
};

// The longest result: what a string's length can describe. Past it the
// error is "string too long".
constexpr size_t kMaxFormatResult = 0x7fffffff;

// Appends the formatted text to `out`. Returns null on success, otherwise the
// error message (a static string).
const char* FormatText(const char* format, size_t len, const FormatArgs& args, std::string& out);

// Float to 32-bit integer the way the hardware truncates: toward zero, and
// INT_MIN for NaN and values out of range.
SQInteger TruncateToInteger(SQFloat f);
