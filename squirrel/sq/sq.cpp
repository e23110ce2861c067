// sq: runs a Squirrel script with the base, math and string libraries.
//   sq file.nut [args...]
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sqstdaux.h"
#include "sqstdmath.h"
#include "sqstdstring.h"

static void PrintToStdout(HSQUIRRELVM, const SQChar* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

static void PrintToStderr(HSQUIRRELVM, const SQChar* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

static void ReportCompileError(HSQUIRRELVM, const SQChar* desc, const SQChar* source, SQInteger line,
                               SQInteger column) {
    std::fprintf(stderr, "%s line = (%d) column = (%d) : error %s\n", source, line, column, desc);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sq file.nut [args...]\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "sq: cannot open %s\n", argv[1]);
        return 2;
    }
    std::vector<char> source;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) source.insert(source.end(), chunk, chunk + n);
    std::fclose(f);

    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, PrintToStdout, PrintToStderr);
    sq_setcompilererrorhandler(v, ReportCompileError);
    sq_pushroottable(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sqstd_seterrorhandlers(v);
    int status = 0;
    if (SQ_FAILED(sq_compilebuffer(v, source.data(), (SQInteger)source.size(), argv[1], SQTrue))) {
        status = 1;
    } else {
        sq_pushroottable(v);
        for (int i = 2; i < argc; ++i) sq_pushstring(v, argv[i], -1);
        if (SQ_FAILED(sq_call(v, argc - 1, SQFalse, SQTrue))) status = 1;
    }
    std::fflush(stdout);
    sq_close(v);
    return status;
}
