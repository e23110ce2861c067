#pragma once

// Small helpers shared by the serialisation tests.

#include <squirrel.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/Blob.h"
#include "script/tests/ScriptTestHost.h"

using Bytes = std::vector<uint8_t>;

inline std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// A 32-bit value as its four little-endian bytes.
inline Bytes U32(uint32_t value) {
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A Blob holding `bytes`, cursor at 0.
inline Ref<Blob> BlobOf(const Bytes& bytes) {
    Ref<Blob> blob = Ref<Blob>::adopt(new Blob);
    if (!bytes.empty()) blob->write(bytes.data(), static_cast<int32_t>(bytes.size()));
    blob->seek(0, 0);
    return blob;
}

// Pushes the value of a script expression evaluated with the root table as
// `this`; false (nothing pushed) when it does not compile or raises.
inline bool PushExpression(HSQUIRRELVM v, const std::string& expression) {
    const std::string source = "return (" + expression + ");";
    const SQInteger top = sq_gettop(v);
    if (SQ_FAILED(sq_compilebuffer(v, source.data(), static_cast<SQInteger>(source.size()), "expression", SQTrue)))
        return false;
    sq_pushroottable(v);
    if (SQ_FAILED(sq_call(v, 1, SQTrue, SQTrue))) {
        sq_settop(v, top);
        return false;
    }
    sq_remove(v, -2);
    return true;
}

// The value's text through the VM's tostring.
inline std::string ValueText(HSQUIRRELVM v, SQInteger index) {
    std::string text;
    const SQChar* s = nullptr;
    SQInteger length = 0;
    const SQInteger top = sq_gettop(v);
    sq_push(v, index);
    if (SQ_SUCCEEDED(sq_tostring(v, -1)) && SQ_SUCCEEDED(sq_getstringandsize(v, -1, &s, &length)))
        text.assign(s, static_cast<size_t>(length));
    sq_settop(v, top);
    return text;
}

// The message of the last error a run logged, after "while executing <name>: ".
inline std::string ErrorMessage(const ScriptResult& r) {
    if (r.errors.empty()) return "(no error)";
    const std::string& line = r.errors.back();
    const size_t at = line.find(": ", line.find("while executing "));
    return at == std::string::npos ? line : line.substr(at + 2);
}

