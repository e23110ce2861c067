#pragma once

// ScriptTestHost — for every module's tests: a real engine VM, opened the way
// InitScript opens it (handlers, standard math and string libraries) but with
// the modules the test chooses, in the order given. Link
// `engine_script_testing` and write:
//
//   ScriptTestHost host({&StreamModule, &SystemModule});
//   ScriptResult r = host.run("local b = Blob(); print(b.len()); return 7");
//   EXPECT_TRUE(r.ok);
//   EXPECT_EQ(r.output, "0");      // all print output of the run, concatenated
//   EXPECT_EQ(r.value, "7");       // the script's return value as a string
//   EXPECT_TRUE(r.errors.empty()); // Error lines the engine logged
//
// A failing native call shows up as r.ok == false and an error line
// "Script runtime error: Error in '<sourceName>' in line ... while executing
// ...: <message>". Only one host may be open at a time (the engine has one VM).

#include <squirrel.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/Log.h"
#include "script/Binding.h"

struct ScriptResult {
    bool ok = false;                  // compiled and ran to the end without an uncaught error
    std::string output;               // every print of the run, in order
    std::string value;                // the returned value through tostring; empty for null
    std::vector<std::string> errors;  // the run's Error lines, without prefix, call stacks apart
    std::vector<std::string> stack;   // the call-stack lines of uncaught errors ("  at f() ...")
};

class ScriptTestHost {
public:
    explicit ScriptTestHost(std::initializer_list<const ScriptModule*> modules);
    ~ScriptTestHost();
    ScriptTestHost(const ScriptTestHost&) = delete;
    ScriptTestHost& operator=(const ScriptTestHost&) = delete;

    // False when the VM or one of the modules failed to come up (see openErrors).
    bool isOpen() const { return open_; }
    const std::vector<std::string>& openErrors() const { return openErrors_; }
    HSQUIRRELVM vm() const;

    // Compiles `source` under `sourceName` and runs its top level with the
    // root table as `this`.
    ScriptResult run(const std::string& source, const std::string& sourceName = "/data/test.script");
    // Runs `code` on line 2 inside a try that prints the error; returns the
    // output and records a test failure for an uncaught error or an Error line.
    std::string runCaught(const std::string& code);

private:
    std::vector<const ScriptModule*> modules_;
    Log log_;
    bool open_ = false;
    HSQUIRRELVM vm_ = nullptr;
    std::vector<std::string> openErrors_;
    ScriptResult* current_ = nullptr;
};
