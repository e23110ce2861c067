#pragma once

#include <cstdarg>
#include <vector>

// printf-formats into `buffer`, doubling it until the text fits with its
// terminator; the buffer is never shrunk. A formatter failure (a negative
// result) yields the format text itself, which the engine owns, instead of
// growing without end. The result points into `buffer` or is `format`.
const char* FormatGrowing(std::vector<char>& buffer, const char* format, va_list args);
