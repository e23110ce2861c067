// The math library: the C runtime's routines at single precision, plus
// rand/srand, RAND_MAX and PI.
#include "sqstdmath.h"

#include <cmath>
#include <cstdlib>

#include "stdlib_util.h"

namespace {

SQFloat Arg(HSQUIRRELVM v, SQInteger idx) {
    SQFloat f = 0;
    if (sq_gettype(v, idx) == OT_INTEGER) {
        SQInteger i;
        sq_getinteger(v, idx, &i);
        f = (SQFloat)i;
    } else {
        sq_getfloat(v, idx, &f);
    }
    return f;
}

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

SQFloat Sqrt(SQFloat x) { return std::sqrt(x); }
SQFloat Sin(SQFloat x) { return std::sin(x); }
SQFloat Cos(SQFloat x) { return std::cos(x); }
SQFloat Tan(SQFloat x) { return std::tan(x); }
SQFloat Asin(SQFloat x) { return std::asin(x); }
SQFloat Acos(SQFloat x) { return std::acos(x); }
SQFloat Atan(SQFloat x) { return std::atan(x); }
SQFloat Log(SQFloat x) { return std::log(x); }
SQFloat Log10(SQFloat x) { return std::log10(x); }
SQFloat Exp(SQFloat x) { return std::exp(x); }
SQFloat Floor(SQFloat x) { return std::floor(x); }
SQFloat Ceil(SQFloat x) { return std::ceil(x); }
SQFloat Fabs(SQFloat x) { return std::fabs(x); }
SQFloat Atan2(SQFloat y, SQFloat x) { return std::atan2(y, x); }
SQFloat Pow(SQFloat x, SQFloat y) { return std::pow(x, y); }

const SQRegFunction kMathFunctions[] = {
    {"sqrt", Unary<Sqrt>, 2, ".n"},
    {"sin", Unary<Sin>, 2, ".n"},
    {"cos", Unary<Cos>, 2, ".n"},
    {"asin", Unary<Asin>, 2, ".n"},
    {"acos", Unary<Acos>, 2, ".n"},
    {"log", Unary<Log>, 2, ".n"},
    {"log10", Unary<Log10>, 2, ".n"},
    {"tan", Unary<Tan>, 2, ".n"},
    {"atan", Unary<Atan>, 2, ".n"},
    {"atan2", Binary<Atan2>, 3, ".nn"},
    {"pow", Binary<Pow>, 3, ".nn"},
    {"floor", Unary<Floor>, 2, ".n"},
    {"ceil", Unary<Ceil>, 2, ".n"},
    {"exp", Unary<Exp>, 2, ".n"},
    {"srand", Srand, 2, ".n"},
    {"rand", Rand, 1, "."},
    {"fabs", Unary<Fabs>, 2, ".n"},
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
