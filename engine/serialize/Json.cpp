/*
 * Turns a Squirrel value on the VM stack into JSON text and pushes that text as a string.
 * AppendValue writes plain values itself and hands arrays and tables to AppendContainer, which
 * calls it again for each element, all of them adding to one output string. A value with no JSON
 * form, too deep a nesting or too long a text makes the whole conversion fail, and the partial
 * text is discarded.
 */
#include "serialize/Json.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "serialize/ObjectDump.h"

namespace {

// Longest text a conversion may produce. A structure that shares its parts
// is written once per reference, so a few arrays can stand for any length.
constexpr size_t kMaxText = size_t{256} << 20;

void AppendQuoted(std::string& out, const char* s, SQInteger length) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (SQInteger i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// What AppendQuoted adds, measured before the text is built.
size_t QuotedLength(const char* s, SQInteger length) {
    size_t n = 2;
    for (SQInteger i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') n += 2;
        else n += c < 0x20 ? 6 : 1;
    }
    return n;
}

bool AppendStringAt(HSQUIRRELVM v, SQInteger index, std::string& out) {
    const SQChar* s = nullptr;
    SQInteger length = 0;
    if (SQ_FAILED(sq_getstringandsize(v, index, &s, &length))) return false;
    if (out.size() + QuotedLength(s, length) > kMaxText) return false;
    AppendQuoted(out, s, length);
    return true;
}

bool AppendValue(HSQUIRRELVM v, SQInteger index, std::string& out, int depth);

// `index` must be absolute, because the iterator, key and value are pushed above it.
bool AppendContainer(HSQUIRRELVM v, SQInteger index, std::string& out, int depth, bool table) {
    const SQInteger top = sq_gettop(v);
    bool ok = true;
    out += table ? '{' : '[';
    bool first = true;
    sq_pushnull(v);
    while (ok && SQ_SUCCEEDED(sq_next(v, index))) {
        if (out.size() > kMaxText) ok = false;
        if (!first) out += ',';
        first = false;
        if (table) {
            // JSON keys are strings, so a table with any other key type fails. Pairs come in the
            // table's own iteration order.
            ok = sq_gettype(v, -2) == OT_STRING && AppendStringAt(v, -2, out);
            if (ok) out += ':';
        }
        ok = ok && AppendValue(v, sq_gettop(v), out, depth + 1);
        // Removes the key and value but leaves the iterator, which the next sq_next needs on top.
        sq_pop(v, 2);
    }
    sq_settop(v, top);
    out += table ? '}' : ']';
    return ok;
}

// `depth` counts the value itself, as the dump writer does: what nests too
// deeply for a dump nests too deeply here.
bool AppendValue(HSQUIRRELVM v, SQInteger index, std::string& out, int depth) {
    // This also stops a container that holds itself, which would otherwise recurse without end.
    if (depth > dump::kMaxDepth) return false;
    switch (sq_gettype(v, index)) {
    case OT_NULL:
        out += "null";
        return true;
    case OT_BOOL: {
        SQBool b = SQFalse;
        sq_getbool(v, index, &b);
        out += b ? "true" : "false";
        return true;
    }
    case OT_INTEGER: {
        SQInteger i = 0;
        sq_getinteger(v, index, &i);
        out += std::to_string(i);
        return true;
    }
    case OT_FLOAT: {
        SQFloat f = 0;
        sq_getfloat(v, index, &f);
        if (!std::isfinite(f)) return false;  // JSON has no NaN or infinity
        char text[32];
        // Six significant digits at most, without trailing zeros: 0.5 stays 0.5 and 2.0 is written
        // as 2.
        std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
        out += text;
        return true;
    }
    case OT_STRING:
        return AppendStringAt(v, index, out);
    case OT_ARRAY:
        return AppendContainer(v, index, out, depth, false);
    case OT_TABLE:
        return AppendContainer(v, index, out, depth, true);
    default:
        return false;
    }
}

}  // namespace

bool ValueToJSON(HSQUIRRELVM v, SQInteger index) {
    // Made absolute before anything is pushed: with three values on the stack, -1 becomes 3.
    if (index < 0) index = sq_gettop(v) + index + 1;
    if (index < 1 || index > sq_gettop(v)) return false;
    std::string out;
    // On failure nothing is pushed, so the caller finds the stack as it was.
    if (!AppendValue(v, index, out, 1)) return false;
    sq_pushstring(v, out.c_str(), static_cast<SQInteger>(out.size()));
    return true;
}
