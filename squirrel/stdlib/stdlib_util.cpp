/*
 * Adds native functions to the table or class on top of the stack, and reads script numbers as
 * integers, refusing other types.
 */
#include "stdlib_util.h"

#include "format.h"

void RegisterFunctions(HSQUIRRELVM v, const SQRegFunction* functions) {
    for (const SQRegFunction* f = functions; f->name; ++f) {
        sq_pushstring(v, f->name, -1);
        sq_newclosure(v, f->f, 0);
        sq_setparamscheck(v, f->nparamscheck, f->typemask);
        sq_setnativeclosurename(v, -1, f->name);
        // The target is at -3 under key and closure, and on top again afterwards, ready for the
        // next entry.
        sq_newslot(v, -3, SQFalse);
    }
}

bool GetNumberAsInteger(HSQUIRRELVM v, SQInteger idx, SQInteger* out) {
    return GetNumberAsInteger(v, idx, sq_gettype(v, idx), out);
}

// For callers that already know the type, which must be that of idx.
bool GetNumberAsInteger(HSQUIRRELVM v, SQInteger idx, SQObjectType type, SQInteger* out) {
    switch (type) {
        case OT_INTEGER: return SQ_SUCCEEDED(sq_getinteger(v, idx, out));
        case OT_FLOAT: {
            SQFloat f;
            if (SQ_FAILED(sq_getfloat(v, idx, &f))) return false;
            *out = TruncateToInteger(f);
            return true;
        }
        default: return false;
    }
}
