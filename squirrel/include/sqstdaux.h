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
/* Writes the call stack, with each frame's locals, through the error function. */
SQUIRREL_API void sqstd_printcallstack(HSQUIRRELVM v);
#ifdef __cplusplus
}
#endif
#endif
