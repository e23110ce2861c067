// sq: the command-line interpreter.
//
//   sq [options] file.nut [args...]
//
// Runs the script with the base, math and string libraries registered,
// `print` writing to standard output and the arguments passed as vargv. An
// uncaught error is reported on standard error with the call stack, and the
// exit status is then 1 (2 for usage errors and unreadable files).
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sqstdaux.h"
#include "sqstdmath.h"
#include "sqstdstring.h"

namespace {

constexpr int kScriptFailed = 1;
constexpr int kUsageError = 2;

void PrintToStdout(HSQUIRRELVM, const SQChar* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

void PrintToStderr(HSQUIRRELVM, const SQChar* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: sq [options] file.nut [args...]\n"
                 "  -h, --help     show this help\n"
                 "  -v, --version  show the runtime version\n"
                 "  --             end of options\n");
}

struct Options {
    std::string script;
    std::vector<std::string> args;  // vargv of the script
};

// Parses the command line; returns -1 to go on, otherwise the exit status.
int ParseOptions(int argc, char** argv, Options& opt) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "-h" || a == "--help") {
            Usage(stdout);
            return 0;
        }
        if (a == "-v" || a == "--version") {
            std::printf("%s\n", SQUIRREL_VERSION);
            return 0;
        }
        std::fprintf(stderr, "sq: unknown option '%s'\n", argv[i]);
        Usage(stderr);
        return kUsageError;
    }
    if (i >= argc) {
        Usage(stderr);
        return kUsageError;
    }
    opt.script = argv[i++];
    for (; i < argc; ++i) opt.args.emplace_back(argv[i]);
    return -1;
}

bool ReadFile(const std::string& path, std::vector<char>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Compiles and calls the script; false when either raised an error (already
// reported by the error handlers).
bool RunScript(HSQUIRRELVM v, const Options& opt, const std::vector<char>& source) {
    SQInteger top = sq_gettop(v);
    bool ok = false;
    if (SQ_SUCCEEDED(sq_compilebuffer(v, source.data(), (SQInteger)source.size(), opt.script.c_str(), SQTrue))) {
        sq_pushroottable(v);
        for (const std::string& a : opt.args) sq_pushstring(v, a.data(), (SQInteger)a.size());
        ok = SQ_SUCCEEDED(sq_call(v, 1 + (SQInteger)opt.args.size(), SQFalse, SQTrue));
    }
    sq_settop(v, top);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    int status = ParseOptions(argc, argv, opt);
    if (status >= 0) return status;

    std::vector<char> source;
    if (!ReadFile(opt.script, source)) {
        std::fprintf(stderr, "sq: cannot read '%s': %s\n", opt.script.c_str(), std::strerror(errno));
        return kUsageError;
    }

    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, PrintToStdout, PrintToStderr);
    sqstd_seterrorhandlers(v);
    sq_pushroottable(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sq_pop(v, 1);

    status = RunScript(v, opt, source) ? 0 : kScriptFailed;
    std::fflush(stdout);
    sq_close(v);
    return status;
}
