#ifndef SQSTDSTRING_H
#define SQSTDSTRING_H
#include "squirrel.h"
#ifdef __cplusplus
extern "C" {
#endif
SQUIRREL_API SQRESULT sqstd_register_stringlib(HSQUIRRELVM v);
SQUIRREL_API SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger *outlen, SQChar **output);
#ifdef __cplusplus
}
#endif
#endif
