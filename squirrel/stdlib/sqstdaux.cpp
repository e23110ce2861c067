// Default compiler and runtime error handlers and the call-stack dump, all
// written through the VM's error function.
#include "sqstdaux.h"

#include <string>

namespace {

constexpr SQInteger kMaxLevels = 64;  // frames shown; a runaway recursion is cut here
constexpr int kMaxShownChars = 60;     // of a string local

// Leaves the stack as it was: only the default branch pushes something, the type name, and it pops
// that again. This lets PrintFrameLine pass -1 and pop the local itself afterwards.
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
            // The limit is inclusive: a string of 60 bytes is printed whole, one of 61 as its
            // first 60 bytes followed by `... (61 bytes)`.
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
                // A _typeof that failed leaves its own error in the VM; it is cleared so that
                // dumping the stack does not leave a new error behind.
                sq_reseterror(v);
                pf(v, "%s", s);
            }
        }
    }
}

// Adds a plain s for every count but 1, so 0 gives "0 arguments"; the word must form its plural
// that way.
std::string Plural(SQInteger n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string Where(const SQStackInfos& si) {
    const std::string fn = std::string(si.funcname ? si.funcname : "unknown") + "()";
    // A negative line marks a native function, which has no source position to show.
    if (si.line < 0) return fn + " [native]";
    return fn + " " + (si.source ? si.source : "unknown") + ":" + std::to_string(si.line);
}

std::string RefusedCallLine(const SQStackInfos& callee, SQInteger passed, SQInteger minimum, SQInteger maximum) {
    // A negative maximum means no upper limit: 2 and -1 read "at least 2", 2 and 2 read "2", 1 and
    // 3 read "1 to 3".
    std::string takes = maximum < 0            ? "at least " + std::to_string(minimum)
                        : minimum == maximum ? std::to_string(minimum)
                                             : std::to_string(minimum) + " to " + std::to_string(maximum);
    return "calling " + Where(callee) + " with " + Plural(passed, "argument") + " (takes " + takes + ")";
}

// Carries the print function through the walker's user pointer. It lives in PrintStackFrom's own
// frame, which is enough because the walk has finished calling back before that returns.
struct PrintState {
    SQPRINTFUNCTION pf;
};

// One line of the stack and, for a frame, its locals.
void PrintFrameLine(HSQUIRRELVM v, const SQChar* line, SQInteger level, SQUserPointer user) {
    SQPRINTFUNCTION pf = static_cast<PrintState*>(user)->pf;
    pf(v, "  %s\n", line);
    // Lines that stand for no frame, such as the refused call or the count of omitted frames, come
    // with level -1 and have no locals.
    if (level < 0) return;
    for (SQUnsignedInteger i = 0;; ++i) {
        // Each local found is pushed as well as named, hence one pop per round; a null name ends
        // the list with nothing pushed.
        const SQChar* name = sq_getlocal(v, (SQUnsignedInteger)level, i);
        if (!name) break;
        pf(v, "      %s = ", name);
        PrintValue(v, pf, -1);
        pf(v, "\n");
        sq_poptop(v);
    }
}

// Prints the frames from `level` outward with their locals.
void PrintStackFrom(HSQUIRRELVM v, SQInteger level, SQInteger error) {
    SQPRINTFUNCTION pf = sq_geterrorfunc(v);
    if (!pf) return;
    pf(v, "call stack:\n");
    PrintState state{pf};
    sqstd_walkcallstack(v, level, error, PrintFrameLine, &state);
}

// The frame of the error handler itself is not part of the story.
SQInteger RuntimeErrorHandler(HSQUIRRELVM v) {
    SQPRINTFUNCTION pf = sq_geterrorfunc(v);
    if (!pf) return 0;
    // sq_tostring pushes the string that message points into. It stays on the stack until the
    // sq_settop below, so the text is still alive when it is printed.
    SQInteger top = sq_gettop(v);
    const SQChar* message = "(unknown error)";
    if (top >= 2) {
        if (SQ_SUCCEEDED(sq_tostring(v, 2))) {
            if (SQ_FAILED(sq_getstring(v, -1, &message))) message = "(unknown error)";
        } else {
            // The value could not be turned into text, so the default message stays and the error
            // raised by the attempt is dropped.
            sq_reseterror(v);
        }
    }
    pf(v, "error: %s\n", message);
    // Level 0 is this handler, so the walk starts at 1. Slot 2 holds the error value, below the
    // `this` of slot 1; index 0 tells the walk that there is none.
    PrintStackFrom(v, 1, top >= 2 ? 2 : 0);
    sq_settop(v, top);
    return 0;
}

void CompilerErrorHandler(HSQUIRRELVM v, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column) {
    if (SQPRINTFUNCTION pf = sq_geterrorfunc(v)) pf(v, "%s:%d:%d: error: %s\n", source, line, column, desc);
}

}  // namespace

// Emits up to two lines about the error value, then one per frame from level outward. An error
// index of 0 skips the first two. The text handed to out is a temporary, so out must copy whatever
// it wants to keep.
void sqstd_walkcallstack(HSQUIRRELVM v, SQInteger level, SQInteger error, SQSTACKLINEFUNC out, SQUserPointer user) {
    SQStackInfos si;
    SQInteger passed, minimum, maximum;
    if (error != 0 && SQ_SUCCEEDED(sq_getrefusedcall(v, error, &si, &passed, &minimum, &maximum)))
        out(v, RefusedCallLine(si, passed, minimum, maximum).c_str(), -1, user);
    const SQChar* native = nullptr;
    if (error != 0 && SQ_SUCCEEDED(sq_geterrornative(v, error, &native)))
        out(v, ("at " + std::string(native) + "() [native]").c_str(), -1, user);
    const SQInteger first = level;
    for (; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level) {
        // Counted from the first level shown, not from 0. Starting at level 1 with frames 0 to 69,
        // levels 1 to 64 are shown and 65 to 69 become "... 5 more frames". The loop condition has
        // just found this level, so the count is at least 1.
        if (level - first == kMaxLevels) {
            SQInteger more = 0;
            while (SQ_SUCCEEDED(sq_stackinfos(v, level + more, &si))) ++more;
            out(v, ("... " + Plural(more, "more frame")).c_str(), -1, user);
            return;
        }
        out(v, ("at " + Where(si)).c_str(), level, user);
    }
}

void sqstd_printcallstack(HSQUIRRELVM v) { PrintStackFrom(v, 0, 0); }

void sqstd_seterrorhandlers(HSQUIRRELVM v) {
    sq_setcompilererrorhandler(v, CompilerErrorHandler);
    sq_newclosure(v, RuntimeErrorHandler, 0);
    // The closure must still be on top here, since sq_seterrorhandler pops it.
    sq_setnativeclosurename(v, -1, "errorhandler");
    sq_seterrorhandler(v);
}
