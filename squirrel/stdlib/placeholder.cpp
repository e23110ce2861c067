// Placeholder registrations until the standard libraries land.
#include "sqstdaux.h"
#include "sqstdmath.h"
#include "sqstdstring.h"

// Both library registrations report success but leave the VM untouched, so no script functions
// appear.
SQRESULT sqstd_register_mathlib(HSQUIRRELVM) { return SQ_OK; }
SQRESULT sqstd_register_stringlib(HSQUIRRELVM) { return SQ_OK; }
// Fails without writing either output pointer.
SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger, SQInteger*, SQChar**) { return sq_throwerror(v, "format unavailable"); }
void sqstd_seterrorhandlers(HSQUIRRELVM) {}
void sqstd_printcallstack(HSQUIRRELVM) {}
