// Default compiler and runtime error handlers and the call-stack dump, all
// written through the VM's error function.
#include "sqstdaux.h"

namespace {

constexpr SQInteger kMaxLevels = 64;  // frames shown; a runaway recursion is cut here
constexpr int kMaxShownChars = 60;     // of a string local

void PrintValue(HSQUIRRELVM v, SQPRINTFUNCTION pf, SQInteger idx) {
    switch (sq_gettype(v, idx)) {
        case OT_NULL: pf(v, "null"); break;
        case OT_INTEGER: {
            SQInteger i;
            sq_getinteger(v, idx, &i);
            pf(v, "%d", i);
            break;
        }
        case OT_FLOAT: {
            SQFloat f;
            sq_getfloat(v, idx, &f);
            pf(v, "%.14g", (double)f);
            break;
        }
        case OT_BOOL: {
            SQBool b;
            sq_getbool(v, idx, &b);
            pf(v, b ? "true" : "false");
            break;
        }
        case OT_STRING: {
            const SQChar* s;
            SQInteger len;
            sq_getstringandsize(v, idx, &s, &len);
            if (len > kMaxShownChars) pf(v, "\"%.*s\"... (%d bytes)", kMaxShownChars, s, len);
            else pf(v, "\"%s\"", s);
            break;
        }
        default: {
            // typeof honours _typeof; fall back to the raw kind.
            const SQChar* s = "object";
            if (SQ_SUCCEEDED(sq_typeof(v, idx))) {
                if (SQ_FAILED(sq_getstring(v, -1, &s))) s = "object";
                pf(v, "%s", s);
                sq_poptop(v);
            } else {
                sq_reseterror(v);
                pf(v, "%s", s);
            }
        }
    }
}

// Prints the frames from `level` outward with their locals.
void PrintStackFrom(HSQUIRRELVM v, SQInteger level) {
    SQPRINTFUNCTION pf = sq_geterrorfunc(v);
    if (!pf) return;
    SQStackInfos si;
    pf(v, "call stack:\n");
    SQInteger first = level;
    for (; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level) {
        if (level - first == kMaxLevels) {
            pf(v, "  ...\n");
            break;
        }
        const SQChar* fn = si.funcname ? si.funcname : "unknown";
        const SQChar* src = si.source ? si.source : "unknown";
        if (si.line < 0) pf(v, "  %s() [native]\n", fn);
        else pf(v, "  %s() at %s:%d\n", fn, src, si.line);
        for (SQUnsignedInteger i = 0;; ++i) {
            const SQChar* name = sq_getlocal(v, (SQUnsignedInteger)level, i);
            if (!name) break;
            pf(v, "      %s = ", name);
            PrintValue(v, pf, -1);
            pf(v, "\n");
            sq_poptop(v);
        }
    }
}

// The frame of the error handler itself is not part of the story.
SQInteger RuntimeErrorHandler(HSQUIRRELVM v) {
    SQPRINTFUNCTION pf = sq_geterrorfunc(v);
    if (!pf) return 0;
    SQInteger top = sq_gettop(v);
    const SQChar* message = "(unknown error)";
    if (top >= 2) {
        if (SQ_SUCCEEDED(sq_tostring(v, 2))) {
            if (SQ_FAILED(sq_getstring(v, -1, &message))) message = "(unknown error)";
        } else {
            sq_reseterror(v);
        }
    }
    pf(v, "error: %s\n", message);
    PrintStackFrom(v, 1);
    sq_settop(v, top);
    return 0;
}

void CompilerErrorHandler(HSQUIRRELVM v, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column) {
    if (SQPRINTFUNCTION pf = sq_geterrorfunc(v)) pf(v, "%s:%d:%d: error: %s\n", source, line, column, desc);
}

}  // namespace

void sqstd_printcallstack(HSQUIRRELVM v) { PrintStackFrom(v, 0); }

void sqstd_seterrorhandlers(HSQUIRRELVM v) {
    sq_setcompilererrorhandler(v, CompilerErrorHandler);
    sq_newclosure(v, RuntimeErrorHandler, 0);
    sq_setnativeclosurename(v, -1, "errorhandler");
    sq_seterrorhandler(v);
}
