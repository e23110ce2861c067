#include "format.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

SQInteger TruncateToInteger(SQFloat f) {
    if (std::isnan(f) || f >= 2147483648.0f || f < -2147483648.0f) return INT_MIN;
    return (SQInteger)f;
}

namespace {

constexpr int kMaxDigits = 2;  // width and precision take at most two digits

template <typename T>
void Append(std::string& out, const char* spec, T value) {
    int n = std::snprintf(nullptr, 0, spec, value);
    if (n <= 0) return;
    size_t at = out.size();
    out.resize(at + n + 1);
    std::snprintf(&out[at], n + 1, spec, value);
    out.resize(at + n);  // %c of 0 writes a real NUL byte: keep it
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const char* FormatText(const char* format, size_t len, const FormatArgs& args, std::string& out) {
    const char* p = format;
    const char* end = format + len;
    int next = 0;
    while (p < end) {
        if (*p != '%') {
            out.push_back(*p++);
            continue;
        }
        if (p + 1 < end && p[1] == '%') {
            out.push_back('%');
            p += 2;
            continue;
        }
        // The argument is required before the specification is even read.
        if (next >= args.Count()) return "not enough parameters for the given format string";
        std::string spec = "%";
        ++p;
        while (p < end && std::strchr("-+ #0", *p) && *p) spec.push_back(*p++);
        for (int digits = 0; p < end && IsDigit(*p); ++digits) {
            if (digits == kMaxDigits) return "width format too long";
            spec.push_back(*p++);
        }
        if (p < end && *p == '.') {
            spec.push_back(*p++);
            for (int digits = 0; p < end && IsDigit(*p); ++digits) {
                if (digits == kMaxDigits) return "precision format too long";
                spec.push_back(*p++);
            }
        }
        if (p == end) return "invalid format";
        char conv = *p++;
        spec.push_back(conv);
        int arg = next++;
        switch (conv) {
            case 'd': case 'i': case 'c': case 'o': case 'u': case 'x': case 'X': {
                SQInteger i;
                if (!args.GetInteger(arg, &i)) return "integer expected for the specified format";
                if (conv == 'd' || conv == 'i' || conv == 'c') Append(out, spec.c_str(), (int)i);
                else Append(out, spec.c_str(), (unsigned)i);
                break;
            }
            case 'f': case 'e': case 'E': case 'g': case 'G': {
                SQFloat f;
                if (!args.GetFloat(arg, &f)) return "float expected for the specified format";
                Append(out, spec.c_str(), (double)f);
                break;
            }
            case 's': {
                const char* s;
                if (!args.GetString(arg, &s)) return "string expected for the specified format";
                Append(out, spec.c_str(), s);
                break;
            }
            default: return "invalid format";
        }
    }
    return nullptr;
}
