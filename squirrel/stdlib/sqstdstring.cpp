// The string library: format/printf, strip, split, escape, startswith,
// endswith, and the regexp class.
#include "sqstdstring.h"

#include <cstring>
#include <string>

#include "format.h"
#include "rex.h"
#include "stdlib_util.h"

namespace {

// Reads format arguments straight from the VM stack.
class StackArgs : public FormatArgs {
public:
    // Both ends are inclusive: first 3 and top 4 give two arguments, and a format string with
    // nothing after it has top one below first, giving 0.
    StackArgs(HSQUIRRELVM v, SQInteger first, SQInteger top) : v_(v), first_(first), count_((int)(top - first + 1)) {}
    int Count() const override { return count_ < 0 ? 0 : count_; }
    // Here i counts from 0 at the first argument after the format. Booleans read as 1 or 0 and
    // floats are converted; other types give false.
    bool GetInteger(int i, SQInteger* out) const override {
        SQInteger idx = first_ + i;
        SQObjectType type = sq_gettype(v_, idx);
        if (type != OT_BOOL) return GetNumberAsInteger(v_, idx, type, out);
        SQBool b;
        sq_getbool(v_, idx, &b);
        *out = b ? 1 : 0;
        return true;
    }
    // Unlike GetInteger this refuses booleans. An integer is rounded when a float cannot hold it
    // exactly: 16777217 becomes 16777216.
    bool GetFloat(int i, SQFloat* out) const override {
        SQInteger idx = first_ + i;
        switch (sq_gettype(v_, idx)) {
            case OT_FLOAT: return SQ_SUCCEEDED(sq_getfloat(v_, idx, out));
            case OT_INTEGER: {
                SQInteger n;
                sq_getinteger(v_, idx, &n);
                *out = (SQFloat)n;
                return true;
            }
            default: return false;
        }
    }
    bool GetString(int i, const char** out) const override {
        SQInteger idx = first_ + i;
        return sq_gettype(v_, idx) == OT_STRING && SQ_SUCCEEDED(sq_getstring(v_, idx, out));
    }

private:
    HSQUIRRELVM v_;
    SQInteger first_;
    int count_;
};

// The string argument at idx with its length (type already checked by the
// parameter mask).
struct Str {
    // Borrowed from the VM's string, so it must not be used once the argument has left the stack.
    // The length counts NUL bytes, which is why callers work with len and not with strlen.
    const char* s = "";
    SQInteger len = 0;
};
Str GetStr(HSQUIRRELVM v, SQInteger idx) {
    Str r;
    sq_getstringandsize(v, idx, &r.s, &r.len);
    return r;
}

// The unsigned parameter keeps bytes from 0x80 up from arriving as negative numbers. The range 9
// to 13 is tab, line feed, vertical tab, form feed and carriage return, whatever the locale.
bool IsSpace(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

SQInteger Format(HSQUIRRELVM v) {
    SQChar* out;
    SQInteger len;
    if (SQ_FAILED(sqstd_format(v, 2, &len, &out))) return SQ_ERROR;
    // The text sits in the VM's shared scratch pad, so it is pushed as a string of its own before
    // anything else can reuse that buffer.
    sq_pushstring(v, out, len);
    return 1;
}

SQInteger Printf(HSQUIRRELVM v) {
    SQChar* out;
    SQInteger len;
    if (SQ_FAILED(sqstd_format(v, 2, &len, &out))) return SQ_ERROR;
    // Passed as an argument to "%s" so that percent signs in the result are not read as
    // conversions. Without a print function the text is dropped, but a bad format has already
    // raised its error.
    if (SQPRINTFUNCTION print = sq_getprintfunc(v)) print(v, "%s", out);
    return 0;
}

SQInteger Strip(HSQUIRRELVM v) {
    Str s = GetStr(v, 2);
    // The end never moves below the start, so text of spaces alone gives an empty string. For " a
    // b " b stops at 1 and e at 4, leaving "a b".
    SQInteger b = 0, e = s.len;
    while (b < e && IsSpace(s.s[b])) ++b;
    while (e > b && IsSpace(s.s[e - 1])) --e;
    sq_pushstring(v, s.s + b, e - b);
    return 1;
}

// The result of lstrip ends at the first NUL byte after the stripped spaces.
SQInteger Lstrip(HSQUIRRELVM v) {
    Str s = GetStr(v, 2);
    SQInteger b = 0;
    while (b < s.len && IsSpace(s.s[b])) ++b;
    SQInteger e = b;
    while (e < s.len && s.s[e] != '\0') ++e;
    sq_pushstring(v, s.s + b, e - b);
    return 1;
}

SQInteger Rstrip(HSQUIRRELVM v) {
    Str s = GetStr(v, 2);
    // Uses the full length, so NUL bytes inside the text are kept, unlike in Lstrip.
    SQInteger e = s.len;
    while (e > 0 && IsSpace(s.s[e - 1])) --e;
    sq_pushstring(v, s.s, e);
    return 1;
}

// Splits at every separator character. The text ends at its first NUL byte;
// a trailing empty piece is never added.
SQInteger Split(HSQUIRRELVM v) {
    Str s = GetStr(v, 2);
    Str seps = GetStr(v, 3);
    SQBool skipempty = SQFalse;
    if (sq_gettop(v) >= 4) sq_getbool(v, 4, &skipempty);
    if (seps.len == 0) return sq_throwerror(v, "empty separators string");
    SQInteger len = (SQInteger)strnlen(s.s, (size_t)s.len);
    sq_newarray(v, 0);
    // the separators as a set of bytes; one separator is found with memchr
    bool isSep[256] = {};
    for (SQInteger k = 0; k < seps.len; ++k) isSep[(unsigned char)seps.s[k]] = true;
    SQInteger start = 0;
    for (SQInteger i = 0; i < len; ++i) {
        if (seps.len == 1) {
            const void* hit = std::memchr(s.s + i, seps.s[0], (size_t)(len - i));
            if (!hit) break;
            // Jumps straight to the separator and joins the common path below. When memchr finds
            // none, the loop ends and the text from start on becomes the last piece.
            i = static_cast<const char*>(hit) - s.s;
        } else if (!isSep[(unsigned char)s.s[i]]) {
            continue;
        }
        // An empty piece has i equal to start. Splitting "a,,b," at the comma gives "a", "" and
        // "b", or "a" and "b" with skipempty; start then equals len, so nothing follows the last
        // comma.
        if (!skipempty || i > start) {
            sq_pushstring(v, s.s + start, i - start);
            sq_arrayappend(v, -2);
        }
        start = i + 1;
    }
    if (len > start) {
        sq_pushstring(v, s.s + start, len - start);
        sq_arrayappend(v, -2);
    }
    return 1;
}

// Quotes and backslashes get a backslash, NUL becomes \0, every other byte
// outside printable ASCII becomes \x followed by its (sign-extended) hex value.
// The length of one byte's escaped form.
size_t EscapedLength(char c) {
    switch (c) {
        case '"': case '\'': case '\\': case '\0': return 2;
        default:
            if ((unsigned char)c >= 32 && (unsigned char)c < 127) return 1;
            return (unsigned char)c < 0x80 ? 4 : 10;  // \x1f, \xffffff80
    }
}

SQInteger Escape(HSQUIRRELVM v) {
    Str s = GetStr(v, 2);
    // measured first: a result past the limit is never built
    size_t length = 0;
    // For the three bytes a, a double quote and 0x1f the sum is 1 + 2 + 4 = 7.
    for (SQInteger i = 0; i < s.len; ++i) length += EscapedLength(s.s[i]);
    if (length > kMaxFormatResult) return sq_throwerror(v, "string too long");
    std::string out;
    out.reserve(length);
    for (SQInteger i = 0; i < s.len; ++i) {
        char c = s.s[i];
        switch (c) {
            case '"': out += "\\\""; break;
            case '\'': out += "\\'"; break;
            case '\\': out += "\\\\"; break;
            case '\0': out += "\\0"; break;
            default:
                if ((unsigned char)c >= 32 && (unsigned char)c < 127) {
                    out.push_back(c);
                } else {
                    char hex[16];
                    // The cast through int is what extends the sign: 0x80 as a signed char is -128
                    // and prints as ffffff80, the longest form, 10 bytes and a NUL in the 16 of
                    // hex. Small values are padded, so a line feed gives \x0a.
                    std::snprintf(hex, sizeof hex, "\\x%02x", (unsigned)(int)c);
                    out += hex;
                }
        }
    }
    sq_pushstring(v, out.data(), (SQInteger)out.size());
    return 1;
}

SQInteger StartsWith(HSQUIRRELVM v) {
    Str s = GetStr(v, 2), p = GetStr(v, 3);
    // The length test must come first, as it keeps memcmp from reading past the subject. An empty
    // prefix matches every string, and NUL bytes compare like others.
    sq_pushbool(v, p.len <= s.len && std::memcmp(s.s, p.s, (size_t)p.len) == 0);
    return 1;
}

SQInteger EndsWith(HSQUIRRELVM v) {
    Str s = GetStr(v, 2), p = GetStr(v, 3);
    // The start of the tail, s.len - p.len, is not negative once the first test has passed.
    sq_pushbool(v, p.len <= s.len && std::memcmp(s.s + s.len - p.len, p.s, (size_t)p.len) == 0);
    return 1;
}

// ---- regexp ----

int regexp_tag;  // its address tags the regexp class

// Installed by the constructor once an expression is stored; the VM calls it when the instance
// goes away, which ends the life of the compiled expression.
SQInteger RegexpRelease(SQUserPointer p, SQInteger) {
    sqstd_rex_free((SQRex*)p);
    return 1;
}

// The compiled expression of `this`, or null after raising an error.
SQRex* ThisRex(HSQUIRRELVM v) {
    SQUserPointer p = nullptr;
    // The tag shows that the pointer was stored by this class; without that check the cast below
    // could be applied to an instance of some other class.
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, &regexp_tag, SQFalse))) {
        sq_throwerror(v, "invalid type tag");
        return nullptr;
    }
    // Reached when the constructor did not run, for example in a derived class that does not call
    // the base constructor. The null pointer is then returned as the failure.
    if (!p) sq_throwerror(v, "the regexp was not constructed");
    return (SQRex*)p;
}

SQInteger RegexpConstructor(HSQUIRRELVM v) {
    SQUserPointer old = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &old, &regexp_tag, SQFalse))) return sq_throwerror(v, "invalid type tag");
    Str pattern = GetStr(v, 2);
    const char* error = nullptr;
    // Compiled before the old expression is touched: if the constructor is called again with a bad
    // pattern, the object keeps the one it had. The old one is freed only after success.
    SQRex* rex = RexCompile(pattern.s, (size_t)pattern.len, &error);
    if (!rex) return sq_throwerror(v, error);
    if (old) sqstd_rex_free((SQRex*)old);
    sq_setinstanceup(v, 1, rex);
    sq_setreleasehook(v, 1, RegexpRelease);
    return 0;
}

// Optional start offset at stack slot 3 (integer or float, truncated).
bool StartOffset(HSQUIRRELVM v, SQInteger* start) {
    *start = 0;
    // With only `this` and the subject on the stack, the search begins at 0.
    if (sq_gettop(v) < 3) return true;
    if (!GetNumberAsInteger(v, 3, start)) return false;
    if (*start < 0) {
        sq_throwerror(v, "invalid starting position");
        return false;
    }
    return true;
}

// Leaves one new table on top of the stack. The end is exclusive, so 2 and 5 cover bytes 2 to 4.
// At each sq_newslot the table lies at -3, below its key and value.
void PushRange(HSQUIRRELVM v, SQInteger begin, SQInteger end) {
    sq_newtable(v);
    sq_pushstring(v, "begin", -1);
    sq_pushinteger(v, begin);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "end", -1);
    sq_pushinteger(v, end);
    sq_newslot(v, -3, SQFalse);
}

const char kTooComplex[] = "the regular expression is too complex for this subject";

// The search shared by search() and capture(): 1 on a match, 0 when there is
// none, SQ_ERROR after raising an error. *begin/*end are offsets into the
// subject, *start the offset the search began at.
SQInteger SearchThis(HSQUIRRELVM v, SQRex** rex, SQInteger* start, SQInteger* begin, SQInteger* end) {
    *rex = ThisRex(v);
    if (!*rex || !StartOffset(v, start)) return SQ_ERROR;
    Str s = GetStr(v, 2);
    // A start equal to the length is let through, since an empty match is possible there. One
    // beyond it counts as no match, not as an error, and never forms a range whose start lies past
    // its end.
    if (*start > s.len) return 0;
    const char *b, *e;
    // The results are pointers, which are then measured from the beginning of the subject: with
    // start 3 and a match at byte 5, *begin is 5 and not 2.
    switch (RexSearch(*rex, s.s + *start, s.s + s.len, &b, &e)) {
        case RexResult::TooComplex: return sq_throwerror(v, kTooComplex);
        case RexResult::NoMatch: return 0;
        case RexResult::Match: break;
    }
    *begin = (SQInteger)(b - s.s);
    *end = (SQInteger)(e - s.s);
    return 1;
}

SQInteger RegexpSearch(HSQUIRRELVM v) {
    SQRex* rex;
    SQInteger start, begin, end;
    SQInteger found = SearchThis(v, &rex, &start, &begin, &end);
    // Both values serve as the native function's own result: 0 returns null to the script,
    // SQ_ERROR passes on the error.
    if (found <= 0) return found;
    PushRange(v, begin, end);
    return 1;
}

// Sub-expressions that took no part or matched empty text read as 0..0.
SQInteger RegexpCapture(HSQUIRRELVM v) {
    SQRex* rex;
    SQInteger start, begin, end;
    SQInteger found = SearchThis(v, &rex, &start, &begin, &end);
    if (found <= 0) return found;
    SQInteger n = sqstd_rex_getsubexpcount(rex);
    sq_newarray(v, 0);
    for (SQInteger i = 0; i < n; ++i) {
        ptrdiff_t b, len;
        // The ranges are kept in the expression itself and count from the start offset, so they
        // must be read before it is used for another search. With start 3, b 2 and len 4 give 5 to
        // 9. The result is ignored because i stays below the count.
        RexSubexp(rex, (int)i, &b, &len);
        if (b < 0 || len == 0) PushRange(v, 0, 0);
        else PushRange(v, (SQInteger)(start + b), (SQInteger)(start + b + len));
        sq_arrayappend(v, -2);
    }
    return 1;
}

SQInteger RegexpMatch(HSQUIRRELVM v) {
    SQRex* rex = ThisRex(v);
    if (!rex) return SQ_ERROR;
    Str s = GetStr(v, 2);
    // Takes no start offset and yields a boolean, where search gives a table or null.
    RexResult r = RexMatchWhole(rex, s.s, s.s + s.len);
    if (r == RexResult::TooComplex) return sq_throwerror(v, kTooComplex);
    sq_pushbool(v, r == RexResult::Match);
    return 1;
}

SQInteger RegexpSubexpCount(HSQUIRRELVM v) {
    SQRex* rex = ThisRex(v);
    if (!rex) return SQ_ERROR;
    sq_pushinteger(v, sqstd_rex_getsubexpcount(rex));
    return 1;
}

SQInteger RegexpTypeof(HSQUIRRELVM v) {
    sq_pushstring(v, "regexp", -1);
    return 1;
}

// A negative parameter count is a minimum that includes `this`: -3 lets split go without its
// skipempty flag. The entry with a null name ends the list for RegisterFunctions.
const SQRegFunction kStringFunctions[] = {
    {"format", Format, -2, ".s"},
    {"printf", Printf, -2, ".s"},
    {"strip", Strip, 2, ".s"},
    {"lstrip", Lstrip, 2, ".s"},
    {"rstrip", Rstrip, 2, ".s"},
    {"split", Split, -3, ".ssb"},
    {"escape", Escape, 2, ".s"},
    {"startswith", StartsWith, 3, ".ss"},
    {"endswith", EndsWith, 3, ".ss"},
    {nullptr, nullptr, 0, nullptr},
};

// The x in the first place admits only instances as `this`; whether it is a regexp is then settled
// by the type tag.
const SQRegFunction kRegexpMethods[] = {
    {"constructor", RegexpConstructor, 2, "xs"},
    {"search", RegexpSearch, -2, "xsn"},
    {"match", RegexpMatch, 2, "xs"},
    {"capture", RegexpCapture, -2, "xsn"},
    {"subexpcount", RegexpSubexpCount, 1, "x"},
    {"_typeof", RegexpTypeof, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output) {
    SQInteger top = sq_gettop(v);
    // Made absolute because the arguments are found by counting up from it: with top 5, -1 becomes
    // 5. Everything above the format string up to the top is taken as an argument.
    if (nformatstringidx < 0) nformatstringidx = top + nformatstringidx + 1;
    const SQChar* format;
    SQInteger len;
    if (sq_gettype(v, nformatstringidx) != OT_STRING || SQ_FAILED(sq_getstringandsize(v, nformatstringidx, &format, &len)))
        return sq_throwerror(v, "format string expected");
    std::string out;
    out.reserve((size_t)len + 64);  // most results: no regrowth
    // Collected in a string first, as the final size is not known in advance. A returned message
    // means failure, null means success.
    if (const char* error = FormatText(format, (size_t)len, StackArgs(v, nformatstringidx + 1, top), out))
        return sq_throwerror(v, error);
    // One byte more for the closing NUL, which *outlen leaves out. The buffer belongs to the VM
    // and lasts only until the scratch pad is used again.
    SQChar* buffer = sq_getscratchpad(v, (SQInteger)out.size() + 1);
    std::memcpy(buffer, out.data(), out.size());
    buffer[out.size()] = '\0';
    *outlen = (SQInteger)out.size();
    *output = buffer;
    return SQ_OK;
}

SQRESULT sqstd_register_stringlib(HSQUIRRELVM v) {
    RegisterFunctions(v, kStringFunctions);
    // The name goes below the class, so that after the methods are added sq_newslot finds key and
    // value in order and stores them in the table the caller left on top.
    sq_pushstring(v, "regexp", -1);
    if (SQ_FAILED(sq_newclass(v, SQFalse))) return SQ_ERROR;
    sq_settypetag(v, -1, &regexp_tag);
    RegisterFunctions(v, kRegexpMethods);
    return sq_newslot(v, -3, SQFalse);
}
