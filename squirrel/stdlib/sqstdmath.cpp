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

// One number in, one float out, nothing else: the loop calls these directly.
struct UnaryFunction {
    const char* name;
    SQUNARYFLOATFUNCTION f;
    SQFUNCTION native;
};
const UnaryFunction kUnaryFunctions[] = {
    {"sqrt", sqrtf, Unary<sqrtf>},   {"sin", sinf, Unary<sinf>},       {"cos", cosf, Unary<cosf>},
    {"asin", asinf, Unary<asinf>},   {"acos", acosf, Unary<acosf>},    {"log", logf, Unary<logf>},
    {"log10", log10f, Unary<log10f>}, {"tan", tanf, Unary<tanf>},      {"atan", atanf, Unary<atanf>},
    {"floor", floorf, Unary<floorf>}, {"ceil", ceilf, Unary<ceilf>},   {"exp", expf, Unary<expf>},
    {"fabs", fabsf, Unary<fabsf>},
};

const SQRegFunction kMathFunctions[] = {
    {"atan2", Binary<atan2f>, 3, ".nn"},
    {"pow", Binary<powf>, 3, ".nn"},
    {"srand", Srand, 2, ".n"},
    {"rand", Rand, 1, "."},
    {"abs", Abs, 2, ".n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

SQRESULT sqstd_register_mathlib(HSQUIRRELVM v) {
    for (const UnaryFunction& u : kUnaryFunctions) {
        sq_pushstring(v, u.name, -1);
        sq_newclosure(v, u.native, 0);
        sq_setparamscheck(v, 2, ".n");
        sq_setnativeclosurename(v, -1, u.name);
        sq_setnativeunaryfloat(v, -1, u.f);
        sq_newslot(v, -3, SQFalse);
    }
    RegisterFunctions(v, kMathFunctions);
    sq_pushstring(v, "RAND_MAX", -1);
    sq_pushinteger(v, RAND_MAX);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "PI", -1);
    sq_pushfloat(v, (SQFloat)3.14159265358979323846);
    sq_newslot(v, -3, SQFalse);
    return SQ_OK;
}
