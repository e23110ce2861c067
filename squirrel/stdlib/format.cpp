#include "format.h"

#include <algorithm>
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
constexpr const char* kTooLong = "string too long";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One parsed specification: flags, width, precision (-1: none), conversion.
struct Spec {
    bool minus = false, plus = false, space = false, hash = false, zero = false;
    int width = 0;
    int precision = -1;
    char conv = 0;
    char text[16];  // the specification as printf reads it, NUL-terminated
};

// Appends `n` copies of c.
void Pad(std::string& out, int n, char c) {
    if (n > 0) out.append((size_t)n, c);
}

// d, i, u, x and X as printf writes them. Widths and precisions stay below
// 100, so the digits fit a small buffer.
void AppendInteger(std::string& out, const Spec& s, SQInteger value) {
    char digits[16];
    char* end = digits + sizeof digits;
    char* p = end;
    const char* prefix = "";
    bool isSigned = s.conv == 'd' || s.conv == 'i';
    uint32_t mag = (uint32_t)value;
    if (isSigned) {
        if (value < 0) {
            mag = 0u - mag;
            prefix = "-";
        } else if (s.plus) {
            prefix = "+";
        } else if (s.space) {
            prefix = " ";
        }
    }
    if (s.conv == 'x' || s.conv == 'X') {
        const char* hex = s.conv == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        for (uint32_t m = mag; m; m >>= 4) *--p = hex[m & 15];
        if (s.hash && mag) prefix = s.conv == 'x' ? "0x" : "0X";
    } else {
        for (uint32_t m = mag; m; m /= 10) *--p = (char)('0' + m % 10);
    }
    int ndigits = (int)(end - p);
    if (mag == 0 && s.precision != 0) ndigits = 1, *--p = '0';
    int zeros = s.precision > ndigits ? s.precision - ndigits : 0;
    int plen = (int)std::strlen(prefix);
    int pad = s.width - plen - zeros - ndigits;
    if (pad > 0 && !s.minus && s.zero && s.precision < 0) zeros += pad, pad = 0;
    if (!s.minus) Pad(out, pad, ' ');
    out.append(prefix, (size_t)plen);
    Pad(out, zeros, '0');
    out.append(p, (size_t)ndigits);
    if (s.minus) Pad(out, pad, ' ');
}

// %s: the text up to its NUL, cut to the precision, padded with spaces.
void AppendString(std::string& out, const Spec& s, const char* text) {
    size_t n = s.precision >= 0 ? strnlen(text, (size_t)s.precision) : std::strlen(text);
    int pad = s.width - (int)n;
    if (!s.minus) Pad(out, pad, ' ');
    out.append(text, n);
    if (s.minus) Pad(out, pad, ' ');
}

// The remaining conversions go through the C library, into a stack buffer
// when the result fits one.
template <typename T>
void AppendPrintf(std::string& out, const char* spec, T value) {
    char buf[256];
    int n = std::snprintf(buf, sizeof buf, spec, value);
    if (n <= 0) return;
    if ((size_t)n < sizeof buf) {
        out.append(buf, (size_t)n);  // %c of 0 writes a real NUL byte: keep it
        return;
    }
    size_t at = out.size();
    out.resize(at + n + 1);
    std::snprintf(&out[at], n + 1, spec, value);
    out.resize(at + n);
}

}  // namespace

const char* FormatText(const char* format, size_t len, const FormatArgs& args, std::string& out) {
    const char* p = format;
    const char* end = format + len;
    int next = 0;
    while (p < end) {
        if (*p != '%') {
            const char* q = static_cast<const char*>(std::memchr(p, '%', (size_t)(end - p)));
            if (!q) q = end;
            if (out.size() + (size_t)(q - p) > kMaxFormatResult) return kTooLong;
            out.append(p, (size_t)(q - p));
            p = q;
            continue;
        }
        if (p + 1 < end && p[1] == '%') {
            out.push_back('%');
            p += 2;
            continue;
        }
        // The argument is required before the specification is even read.
        if (next >= args.Count()) return "not enough parameters for the given format string";
        Spec s;
        for (++p; p < end; ++p) {
            if (*p == '-') s.minus = true;
            else if (*p == '+') s.plus = true;
            else if (*p == ' ') s.space = true;
            else if (*p == '#') s.hash = true;
            else if (*p == '0') s.zero = true;
            else break;
        }
        // a repeated flag adds nothing, so each is written once
        int t = 0;
        s.text[t++] = '%';
        if (s.minus) s.text[t++] = '-';
        if (s.plus) s.text[t++] = '+';
        if (s.space) s.text[t++] = ' ';
        if (s.hash) s.text[t++] = '#';
        if (s.zero) s.text[t++] = '0';
        for (int digits = 0; p < end && IsDigit(*p); ++digits) {
            if (digits == kMaxDigits) return "width format too long";
            s.width = s.width * 10 + (*p - '0');
            s.text[t++] = *p++;
        }
        if (p < end && *p == '.') {
            s.precision = 0;
            s.text[t++] = *p++;
            for (int digits = 0; p < end && IsDigit(*p); ++digits) {
                if (digits == kMaxDigits) return "precision format too long";
                s.precision = s.precision * 10 + (*p - '0');
                s.text[t++] = *p++;
            }
        }
        if (p == end) return "invalid format";
        s.conv = *p++;
        s.text[t++] = s.conv;
        s.text[t] = '\0';
        int arg = next++;
        switch (s.conv) {
            case 'd': case 'i': case 'u': case 'x': case 'X': case 'c': case 'o': {
                SQInteger i;
                if (!args.GetInteger(arg, &i)) return "integer expected for the specified format";
                if (s.conv == 'c') AppendPrintf(out, s.text, (int)i);
                else if (s.conv == 'o') AppendPrintf(out, s.text, (unsigned)i);
                else AppendInteger(out, s, i);
                break;
            }
            case 'f': case 'e': case 'E': case 'g': case 'G': {
                SQFloat f;
                if (!args.GetFloat(arg, &f)) return "float expected for the specified format";
                AppendPrintf(out, s.text, (double)f);
                break;
            }
            case 's': {
                const char* str;
                if (!args.GetString(arg, &str)) return "string expected for the specified format";
                // checked before the copy: a result past the limit is never built
                size_t n = s.precision >= 0 ? strnlen(str, (size_t)s.precision) : std::strlen(str);
                if (out.size() + std::max(n, (size_t)s.width) > kMaxFormatResult) return kTooLong;
                AppendString(out, s, str);
                break;
            }
            default: return "invalid format";
        }
        if (out.size() > kMaxFormatResult) return kTooLong;
    }
    return nullptr;
}
