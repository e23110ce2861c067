// Slot access with delegation and metamethods, arithmetic, comparison and
// conversions: the rules behind the instructions. All of these raise script
// errors by throwing ScriptError (the value is in SQVM::lasterror).
#pragma once
#include <string>

#include "state.h"

// ---- slots ------------------------------------------------------------------
enum GetFlags { GF_NONE = 0, GF_RAW = 1, GF_NODEFAULT = 4 };
bool vm_get(SQVM* v, const SQObject& self, const SQObject& key, Val& out, int flags);
bool vm_set(SQVM* v, const SQObject& self, const SQObject& key, const SQObject& val, bool raw);  // false: missing
void vm_set_or_throw(SQVM* v, const SQObject& self, const SQObject& key, const SQObject& val);
void vm_newslot(SQVM* v, const SQObject& self, const SQObject& key, const SQObject& val, bool isStatic,
                bool raw = false);
void vm_delete(SQVM* v, const SQObject& self, const SQObject& key, Val& old, bool raw = false);
bool vm_in(SQVM* v, const SQObject& key, const SQObject& container);
[[noreturn]] void raise_missing(SQVM* v, const SQObject& key);
std::string key_text(const SQObject& key);

// The default delegate of a type: the table of its built-in methods, or null.
inline SQTable* default_delegate(SQShared* ss, SQObjectType t) {
    const Val& d = ss->delegates[typeIndex(t)];
    return d._type == OT_TABLE ? V_TABLE(d) : nullptr;
}
// Types whose slots under a string key are those of their default delegate
// alone: vm_get asks nothing before it (tables, instances, classes and
// userdata have slots or delegates of their own).
constexpr uint32_t kDelegateOnlyTypes = ~(uint32_t)(_RT_TABLE | _RT_INSTANCE | _RT_CLASS | _RT_USERDATA);
// The built-in method `key` of `self` (say `s.len` or `a.append`) when vm_get
// would find it in the default delegate straight away; null otherwise.
inline Val* builtin_method(SQShared* ss, const SQObject& self, const SQObject& key) {
    if (key._type != OT_STRING || !(_RAW_TYPE((uint32_t)self._type) & kDelegateOnlyTypes)) return nullptr;
    SQTable* d = default_delegate(ss, self._type);
    return d ? table_find(d, key) : nullptr;
}

// ---- operators ----------------------------------------------------------------
void vm_arith(SQVM* v, int op, const SQObject& a, const SQObject& b, Val& out);  // op: '+', '-', ...
// The metamethod of an arithmetic operator: '+' _add, '-' _sub, '*' _mul, '/' _div, '%' _modulo.
constexpr MetaMethod arith_metamethod(int op) {
    return op == '+' ? MM_ADD : op == '-' ? MM_SUB : op == '*' ? MM_MUL : op == '/' ? MM_DIV : MM_MOD;
}
void vm_bitwise(SQVM* v, OpCode op, const SQObject& a, const SQObject& b, Val& out);
int vm_compare(SQVM* v, const SQObject& a, const SQObject& b);  // -1, 0, 1; raises on incomparable
bool vm_equal(const SQObject& a, const SQObject& b);
void vm_neg(SQVM* v, const SQObject& a, Val& out);
void vm_tostring(SQVM* v, const SQObject& o, Val& out);
std::string vm_tostr(SQVM* v, const SQObject& o);
void vm_typeof(SQVM* v, const SQObject& o, Val& out);
void vm_clone(SQVM* v, const SQObject& o, Val& out);
bool vm_instanceof(SQVM* v, const SQObject& inst, const SQObject& cls);
std::string default_text(const SQObject& o);  // "(table : 0x...)" and scalar forms

// ---- metamethods --------------------------------------------------------------
// Finds metamethod `mm` for a table (through its delegates) or instance (its class).
bool find_meta(SQVM* v, const SQObject& o, MetaMethod mm, Val& fn);
