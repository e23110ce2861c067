// sq: the command-line interpreter.
//
//   sq [options] file.nut [args...]
//   sq -c file.nut [-o out.bytecode]
//   sq -d file.nut
//
// Runs the script with the base, math and string libraries registered,
// `print` writing to standard output and the arguments passed as vargv. An
// uncaught error is reported on standard error with the call stack, and the
// exit status is then 1 (2 for usage errors and unreadable files).
// A file that starts with the function marker of the object dump is a
// precompiled script; -c writes one instead of running the script, -d lists
// the compiled instructions instead of running it.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sqdisasm.h"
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
                 "  -c             compile only: write a precompiled script\n"
                 "  -o FILE        where -c writes (default: the script name with .bytecode)\n"
                 "  -d             list the compiled instructions instead of running the script\n"
                 "  --             end of options\n");
}

struct Options {
    std::string script;
    std::vector<std::string> args;  // vargv of the script
    bool compileOnly = false;
    bool disassemble = false;
    std::string output;  // -o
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
        if (a == "-c") {
            opt.compileOnly = true;
            continue;
        }
        if (a == "-d") {
            opt.disassemble = true;
            continue;
        }
        if (a == "-o" && i + 1 < argc) {
            opt.output = argv[++i];
            continue;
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
    if (opt.compileOnly && i + 1 < argc && std::strcmp(argv[i], "-o") == 0) {  // sq -c file.nut -o out
        opt.output = argv[i + 1];
        i += 2;
    }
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

// A precompiled script: the object dump's function marker, then the closure.
constexpr unsigned char kFunctionMarker[4] = {0xF8, 0xB2, 0x08, 0x59};

bool IsPrecompiled(const std::vector<char>& source) {
    return source.size() >= 4 && std::memcmp(source.data(), kFunctionMarker, 4) == 0;
}

struct ByteReader {
    const std::vector<char>& bytes;
    size_t at;
};
SQInteger ReadBytes(SQUserPointer up, SQUserPointer dst, SQInteger size) {
    ByteReader* r = static_cast<ByteReader*>(up);
    size_t n = std::min((size_t)size, r->bytes.size() - r->at);
    std::memcpy(dst, r->bytes.data() + r->at, n);
    r->at += n;
    return (SQInteger)n;
}
SQInteger WriteFile(SQUserPointer up, SQUserPointer src, SQInteger size) {
    return (SQInteger)std::fwrite(src, 1, (size_t)size, static_cast<std::FILE*>(up));
}

// Pushes the script's function: loaded when precompiled, else compiled.
bool LoadScript(HSQUIRRELVM v, const Options& opt, const std::vector<char>& source) {
    if (!IsPrecompiled(source))
        return SQ_SUCCEEDED(sq_compilebuffer(v, source.data(), (SQInteger)source.size(), opt.script.c_str(), SQTrue));
    ByteReader r{source, 4};
    if (SQ_SUCCEEDED(sq_readclosure(v, ReadBytes, &r))) return true;
    const SQChar* msg = "?";
    sq_getlasterror(v);
    sq_getstring(v, -1, &msg);
    std::fprintf(stderr, "sq: cannot load '%s': %s\n", opt.script.c_str(), msg);
    sq_pop(v, 1);
    return false;
}

// Compiles the script and writes it precompiled; false on any failure.
bool CompileScript(HSQUIRRELVM v, const Options& opt, const std::vector<char>& source) {
    std::string out = opt.output;
    if (out.empty()) {
        size_t dot = opt.script.find_last_of('.'), slash = opt.script.find_last_of('/');
        out = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? opt.script.substr(0, dot)
                                                                                       : opt.script) + ".bytecode";
    }
    SQInteger top = sq_gettop(v);
    bool ok = false;
    if (LoadScript(v, opt, source)) {
        std::FILE* f = std::fopen(out.c_str(), "wb");
        if (!f) {
            std::fprintf(stderr, "sq: cannot write '%s': %s\n", out.c_str(), std::strerror(errno));
        } else {
            ok = std::fwrite(kFunctionMarker, 1, 4, f) == 4 && SQ_SUCCEEDED(sq_writeclosure(v, WriteFile, f));
            if (!ok) {
                const SQChar* msg = "write error";
                sq_getlasterror(v);
                sq_getstring(v, -1, &msg);
                std::fprintf(stderr, "sq: cannot write '%s': %s\n", out.c_str(), msg);
            }
            if (std::fclose(f) != 0) ok = false;
            if (!ok) std::remove(out.c_str());
        }
    }
    sq_settop(v, top);
    return ok;
}

// Compiles (or loads) and calls the script; false when either raised an error
// (already reported by the error handlers).
bool RunScript(HSQUIRRELVM v, const Options& opt, const std::vector<char>& source) {
    SQInteger top = sq_gettop(v);
    bool ok = false;
    if (LoadScript(v, opt, source)) {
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

    if (opt.disassemble) {
        SQInteger top = sq_gettop(v);
        status = LoadScript(v, opt, source) && SQ_SUCCEEDED(sq_disassemble(v, -1, stdout)) ? 0 : kScriptFailed;
        sq_settop(v, top);
    } else if (opt.compileOnly) status = CompileScript(v, opt, source) ? 0 : kScriptFailed;
    else status = RunScript(v, opt, source) ? 0 : kScriptFailed;
    std::fflush(stdout);
    sq_close(v);
    return status;
}
