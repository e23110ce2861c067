#ifndef SQSTDAUX_H
#define SQSTDAUX_H
#include "squirrel.h"
#ifdef __cplusplus
extern "C" {
#endif
/* Installs a compiler error handler ("source:line:column: error: text") and a
 * runtime error handler (the error, then the call stack with locals); both
 * write through the VM's error function. */
SQUIRREL_API void sqstd_seterrorhandlers(HSQUIRRELVM v);
/* Receives one line of a call stack, innermost first, without indentation
 * or newline: "at f() /data/x.script:3", "at print() [native]", and first,
 * for a call refused for its argument count, "calling f() /data/x.script:1
 * with 1 argument (takes 2)". `level` is the frame's, -1 for that line and
 * for the "... N more frames" line that ends a long stack. */
typedef void (*SQSTACKLINEFUNC)(HSQUIRRELVM v, const SQChar *line, SQInteger level, SQUserPointer user);
/* Walks the frames from `level` outward (at most 64 of them). `error` is the
 * stack index of the error being reported, 0 for none. */
SQUIRREL_API void sqstd_walkcallstack(HSQUIRRELVM v, SQInteger level, SQInteger error, SQSTACKLINEFUNC out,
                                      SQUserPointer user);
/* Writes the call stack, with each frame's locals, through the error function. */
SQUIRREL_API void sqstd_printcallstack(HSQUIRRELVM v);
#ifdef __cplusplus
}
#endif
#endif
