// Length-aware entry points of the regular-expression engine, used by the
// script binding (subjects and patterns may hold NUL bytes there) and by the
// unit tests. The C API in sqstdstring.h is a thin layer over these.
#pragma once
#include <cstddef>

#include "sqstdstring.h"

enum class RexResult { NoMatch, Match, TooComplex };

// Compiles `len` bytes of `pattern`. On failure returns null and sets *error
// to a static message.
SQRex* RexCompile(const char* pattern, size_t len, const char** error);

// Finds the first match starting in [bol, end). `^` matches at bol; text
// before bol is not looked at.
RexResult RexSearch(SQRex* exp, const char* bol, const char* end, const char** out_begin, const char** out_end);

// Whether the whole of [begin, end) matches.
RexResult RexMatchWhole(SQRex* exp, const char* begin, const char* end);

// Sub-expression n of the last successful search or match, as offsets from
// where it started (bol of a search); false when n is out of range. A
// sub-expression that took no part has begin -1 and len 0.
bool RexSubexp(SQRex* exp, int n, ptrdiff_t* begin, ptrdiff_t* len);

// Upper bound on matcher steps of one search or match; beyond it the call
// reports TooComplex instead of running on (this engine never backtracks
// into a closure, but probing nested closures can still be polynomial).
constexpr long kRexStepLimit = 100000000;
