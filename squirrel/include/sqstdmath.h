#ifndef SQSTDMATH_H
#define SQSTDMATH_H
#include "squirrel.h"
#ifdef __cplusplus
extern "C" {
#endif
/* Adds the math functions, RAND_MAX and PI to the table on top of the stack. */
SQUIRREL_API SQRESULT sqstd_register_mathlib(HSQUIRRELVM v);
#ifdef __cplusplus
}
#endif
#endif
