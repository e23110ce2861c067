#pragma once

// Table-driven script cases for the geometry and graphics classes. Each case
// runs on line 2 of /data/test.script inside a try, so a raised error is
// printed and compared as its full text; line 1 holds the helpers below.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "script/tests/ScriptTestHost.h"

// hex(blob): its bytes in hex; bytes([..]): a Blob of those bytes;
// dumped(x): a Blob holding DumpObject(x); show([..]): print the values
// joined by spaces.
inline const char* const ScriptCasePrelude =
    R"(function hex(b) { local s = ""; foreach (x in b) s += format("%02X", x); return s } )"
    R"(function bytes(a) { local b = Blob(a.len()); foreach (i, x in a) b[i] = x; return b } )"
    R"(function dumped(x) { local b = Blob(); DumpObject(x, b); return b } )"
    R"(function show(a) { local s = ""; foreach (i, x in a) s += (i > 0 ? " " : "") + x; print(s) } )";

// The full text of an error raised by `function` on line 2.
inline std::string Err(const std::string& function, const std::string& message) {
    return "Error in '/data/test.script' in line 2 while executing " + function + ": " + message;
}

struct ScriptCase {
    const char* code;
    std::string output;
};

// `extraPrelude` adds helpers to line 1 (it must not contain a newline).
inline void RunScriptCases(ScriptTestHost& host, std::initializer_list<ScriptCase> cases,
                           const std::string& extraPrelude = "") {
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.code);
        ScriptResult r = host.run(std::string(ScriptCasePrelude) + extraPrelude + "\ntry { " + c.code +
                                  " } catch (e) { print(e) }");
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.output, c.output);
        for (const std::string& e : r.errors) ADD_FAILURE() << e;
    }
}
