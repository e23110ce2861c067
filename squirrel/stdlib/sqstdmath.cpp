// The math library: the C runtime's routines at single precision, plus
// rand/srand, RAND_MAX and PI.
#include "sqstdmath.h"

#include <cmath>
#include <cstdlib>

#include "stdlib_util.h"

namespace {

// The parameter masks admit only numbers here; sq_getfloat converts integers.
SQFloat Arg(HSQUIRRELVM v, SQInteger idx) {
    SQFloat f = 0;
    sq_getfloat(v, idx, &f);
    return f;
}

// F is one of the C library's single-precision functions.
template <SQFloat (*F)(SQFloat)>
SQInteger Unary(HSQUIRRELVM v) {
    sq_pushfloat(v, F(Arg(v, 2)));
    return 1;
}

template <SQFloat (*F)(SQFloat, SQFloat)>
SQInteger Binary(HSQUIRRELVM v) {
    sq_pushfloat(v, F(Arg(v, 2), Arg(v, 3)));
    return 1;
}

SQInteger Abs(HSQUIRRELVM v) {
    SQInteger i;
    GetNumberAsInteger(v, 2, &i);
    // Wraps like the integer arithmetic: abs(INT_MIN) is INT_MIN.
    sq_pushinteger(v, i < 0 ? (SQInteger)(0u - (SQUnsignedInteger)i) : i);
    return 1;
}

SQInteger Rand(HSQUIRRELVM v) {
    sq_pushinteger(v, (SQInteger)std::rand());
    return 1;
}

SQInteger Srand(HSQUIRRELVM v) {
    SQInteger seed;
    GetNumberAsInteger(v, 2, &seed);
    std::srand((unsigned)seed);
    return 0;
}

const SQRegFunction kMathFunctions[] = {
    {"sqrt", Unary<sqrtf>, 2, ".n"},
    {"sin", Unary<sinf>, 2, ".n"},
    {"cos", Unary<cosf>, 2, ".n"},
    {"asin", Unary<asinf>, 2, ".n"},
    {"acos", Unary<acosf>, 2, ".n"},
    {"log", Unary<logf>, 2, ".n"},
    {"log10", Unary<log10f>, 2, ".n"},
    {"tan", Unary<tanf>, 2, ".n"},
    {"atan", Unary<atanf>, 2, ".n"},
    {"atan2", Binary<atan2f>, 3, ".nn"},
    {"pow", Binary<powf>, 3, ".nn"},
    {"floor", Unary<floorf>, 2, ".n"},
    {"ceil", Unary<ceilf>, 2, ".n"},
    {"exp", Unary<expf>, 2, ".n"},
    {"srand", Srand, 2, ".n"},
    {"rand", Rand, 1, "."},
    {"fabs", Unary<fabsf>, 2, ".n"},
    {"abs", Abs, 2, ".n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

SQRESULT sqstd_register_mathlib(HSQUIRRELVM v) {
    RegisterFunctions(v, kMathFunctions);
    sq_pushstring(v, "RAND_MAX", -1);
    sq_pushinteger(v, RAND_MAX);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "PI", -1);
    sq_pushfloat(v, (SQFloat)3.14159265358979323846);
    sq_newslot(v, -3, SQFalse);
    return SQ_OK;
}
