// The bytecode verifier: checks that a function prototype read from bytes
// (or about to be written) is one the interpreter loop may run as it is.
//
// Invariant: a closure that sq_readclosure returns has passed bytecode_verify,
// so every operand the interpreter loop uses without a check (registers,
// constants, children, outers, jump targets, trap depth, the register kinds
// APPEND, BINDENV and FOREACH rely on) is in range on every path.
#pragma once
#include <cstdint>
#include <string>

#include "objects.h"

// Limits of a prototype the verifier accepts; the reader refuses larger
// counts before it allocates for them.
constexpr uint32_t kMaxCode = 1u << 24;
constexpr uint32_t kMaxIndexed = 0xFFFF;  // constants, children, outers: 16-bit operands
constexpr uint32_t kMaxStack = 0xFFFF;    // registers 0..0xFFFE; 0xFFFF is NOREG
constexpr int kMaxNesting = 200;

// Checks a prototype tree; `parent` is the prototype whose CLOSURE
// instructions create closures of `p` (nullptr for a top-level function).
// False with a message in `err` when the verifier refuses it.
bool bytecode_verify(const SQFunctionProto* p, const SQFunctionProto* parent, std::string& err);

// Constants a prototype may hold: null, bool, integer, float, string (plain),
// and tables of plain keys and values without a delegate.
bool bytecode_plain_constant(const Val& v);
bool bytecode_constant_ok(const Val& v);
