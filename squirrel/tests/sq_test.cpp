// The sq interpreter as a process: arguments, where output goes, exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child_memory_limit.h"

namespace fs = std::filesystem;

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

class Sq : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("sq_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }

    static std::string Read(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    // Runs sq with `args` (already quoted for the shell) from the test folder,
    // with at most `memory` bytes when that is given (LimitChildMemory).
    Result Run(const std::string& args, size_t memory = 0) {
        std::string cmd = "cd '" + dir_.string() + "' && '" SQ_PATH "' " + args + " >out.txt 2>err.txt";
        int raw = -1;
        if (pid_t child = fork(); child == 0) {
            if (memory) LimitChildMemory(memory);
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        } else if (child > 0) {
            waitpid(child, &raw, 0);
        }
        Result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = Read(dir_ / "out.txt");
        r.err = Read(dir_ / "err.txt");
        return r;
    }

    fs::path dir_;
};

TEST_F(Sq, RunsWithLibrariesAndArguments) {
    Write("args.nut", "print(vargv.len() + \":\" + vargv[0] + \",\" + vargv[1] + \"\\n\");\n"
                      "print(format(\"%05.1f\", sqrt(2)) + \" \" + regexp(\"b+\").search(\"abbc\").end + \"\\n\");\n");
    Result r = Run("args.nut 'one two' three");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "2:one two,three\n001.4 3\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Sq, UncaughtErrorGoesToStderrWithTheCallStack) {
    Write("fail.nut", "print(\"before\\n\");\nfunction f(n) {\n  throw \"bad \" + n;\n}\nf(5);\nprint(\"after\\n\");\n");
    Result r = Run("fail.nut");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "before\n");
    EXPECT_NE(r.err.find("bad 5"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("at f() fail.nut:3"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("n = 5"), std::string::npos) << r.err;
}

// Running out of stack is reported like any other error, and a script's own
// error handler sees it too.
TEST_F(Sq, UncaughtStackOverflowIsReported) {
    Write("deep.nut", "function f(n) {\n  return f(n + 1) + 1;\n}\nf(0);\n");
    Result r = Run("deep.nut");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("error: stack overflow\ncall stack:\n  at f() deep.nut:2\n", 0), 0u) << r.err.substr(0, 200);

    Write("handled.nut", "seterrorhandler(function(e) { print(\"handler: \" + e + \"\\n\"); });\n"
                         "function f(n) { return f(n + 1) + 1; }\nf(0);\n");
    r = Run("handled.nut");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "handler: stack overflow\n");
}

// An allocation the process cannot make is a script error a script can catch.
TEST_F(Sq, RunningOutOfMemoryIsACatchableError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    Write("grow.nut", "function grow() { local a = []; while (true) a.append(array(1 << 20)); }\n"
                      "try { grow(); } catch (e) print(e + \"\\n\");\n");
    std::string cmd = "cd '" + dir_.string() + "' && ulimit -v 300000 && '" SQ_PATH "' grow.nut >out.txt 2>err.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(Read(dir_ / "out.txt"), "Out of memory\n");
}

// The callee of a call refused for its count has no frame: a first line of
// the stack names it, counting without `this` as its caller does.
TEST_F(Sq, RefusedCallIsNamedOnTheCallStack) {
    Write("arity.nut", "function move(x, y) { return x + y; }\nfunction f() {\n  move(1);\n}\nf();\n");
    Result r = Run("arity.nut");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("error: wrong number of parameters (2 passed, 3 required)\ncall stack:\n"
                         "  calling move() arity.nut:1 with 1 argument (takes 2)\n  at f() arity.nut:3\n"),
              std::string::npos)
        << r.err;
}

// Instructions with a constant operand or a fused jump save their position
// only on the paths that raise: the reported line must still be theirs.
TEST_F(Sq, FaultsOfConstantAndCompareFormsReportTheirLine) {
    const char* faults[] = {
        "x * 3", "3 - x", "1.5 / x", "x & 1", "x >> 2", "x.len() / 0", "x.len() % 0",
        "x + y", "x <=> 2", "x < 2 ? 1 : 0", "(x == 1 || x > \"s\") ? 1 : 0",
    };
    for (const char* fault : faults) {
        Write("fault.nut", std::string("function f(x, y) {\n  print(\"\");\n  return ") + fault +
                               ";\n}\nf({}, null);\n");
        Result r = Run("fault.nut");
        EXPECT_NE(r.status, 0) << fault;
        EXPECT_NE(r.err.find("at f() fault.nut:3"), std::string::npos) << fault << "\n" << r.err;
    }
}

TEST_F(Sq, CompileErrorAndBadCommandLines) {
    Write("syntax.nut", "local a = 1;\nlocal = 2;\n");
    Result r = Run("syntax.nut");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("syntax.nut:2:"), std::string::npos) << r.err;

    const char* bad[] = {"", "missing.nut", "--no-such-option x.nut"};
    for (const char* args : bad) {
        Result b = Run(args);
        EXPECT_NE(b.status, 0) << args;
        EXPECT_FALSE(b.err.empty()) << args;
    }
    // "--" lets a script name start with a dash
    Write("-dash.nut", "print(\"dash\");");
    EXPECT_EQ(Run("-- -dash.nut").out, "dash");
}

// Memory runs out: the script can catch it and go on; uncaught, sq ends
// with the error and exit status 1. Doubling a string passes the longest
// string first when the memory is there, which is an error of its own.
TEST_F(Sq, MemoryExhaustionEndsWithAnError) {
    Write("double.nut", "local s = \"x\";\n"
                        "try { while (1) s += s; } catch (e) print(e + \"\\n\");\n"
                        "s = null;\n"
                        "local a = [0]; while (1) a.extend(a);\n");
    Result r = Run("double.nut", size_t{256} << 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Out of memory\n");
    EXPECT_NE(r.err.find("Out of memory"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("double.nut:4"), std::string::npos) << r.err;
}

// Threads resumed from a native run on the caller's C stack: the bound on
// nested native calls holds for all of them together.
TEST_F(Sq, RecursionThroughCoroutinesIsBounded) {
    Write("threads.nut", "function f() { return newthread(f).call(); }\n"
                         "try { f(); } catch (e) print(e + \"\\n\");\n"
                         "local g = function() { local t = newthread(f); return t.call(); };\n"
                         "try { foreach (x in [1, 2]) g(); } catch (e) print(e + \"\\n\");\n");
    Result r = Run("threads.nut");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Native stack overflow\nNative stack overflow\n");
}

}  // namespace
