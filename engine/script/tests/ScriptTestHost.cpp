/*
 * Opens an engine VM with chosen modules and turns what the engine logs into results a test can
 * compare. The log sink sorts each line by whether a run is in progress: `current_` points to that
 * run's result and is null otherwise. A run compiles the source, calls it and restores the stack.
 */
#include "script/tests/ScriptTestHost.h"

#include <gtest/gtest.h>

#include "host/ScriptHost.h"

namespace {

const std::string OutputPrefix = "Script output: ";

}  // namespace

ScriptTestHost::ScriptTestHost(std::initializer_list<const ScriptModule*> modules) : modules_(modules) {
    // Set before the VM opens, so that errors raised while opening are caught too. During a run,
    // error lines indented by two spaces are call-stack lines and the rest are messages.
    log_.sink = [this](LogLevel level, const std::string& text) {
        if (!current_) {
            if (level == LogLevel::Error) openErrors_.push_back(text);
        } else if (level == LogLevel::Error) {
            (text.rfind("  ", 0) == 0 ? current_->stack : current_->errors).push_back(text);
        } else if (level == LogLevel::Debug && text.compare(0, OutputPrefix.size(), OutputPrefix) == 0) {
            current_->output += text.substr(OutputPrefix.size());
        }
    };
    vm_ = OpenScriptVM(log_, modules_.data(), modules_.size());
    open_ = vm_ != nullptr;
}

ScriptTestHost::~ScriptTestHost() { DeinitScript(); }

HSQUIRRELVM ScriptTestHost::vm() const { return vm_; }

ScriptResult ScriptTestHost::run(const std::string& source, const std::string& sourceName) {
    ScriptResult result;
    HSQUIRRELVM v = vm_;
    if (!open_ || !v) {
        result.errors.push_back("script test host is not open");
        return result;
    }
    current_ = &result;
    const SQInteger top = sq_gettop(v);
    if (SQ_SUCCEEDED(sq_compilebuffer(v, source.data(), static_cast<SQInteger>(source.size()), sourceName.c_str(),
                                      SQTrue))) {
        sq_pushroottable(v);
        if (SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue))) {
            result.ok = true;
            const SQChar* text = nullptr;
            if (sq_gettype(v, -1) != OT_NULL && SQ_SUCCEEDED(sq_tostring(v, -1)) &&
                SQ_SUCCEEDED(sq_getstring(v, -1, &text)) && text)
                result.value = text;
        }
    }
    sq_settop(v, top);
    current_ = nullptr;
    return result;
}

std::string ScriptTestHost::runCaught(const std::string& code) {
    ScriptResult r = run("\ntry { " + code + " } catch (e) { print(e) }");
    EXPECT_TRUE(r.ok) << code;
    for (const std::string& e : r.errors) ADD_FAILURE() << e;
    return r.output;
}
