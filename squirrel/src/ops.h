// Slot access with delegation and metamethods, arithmetic, comparison and
// conversions: the rules behind the instructions. All of these raise script
// errors by throwing ScriptError (the value is in SQVM::lasterror).
#pragma once
#include <string>

#include "state.h"

// ---- slots ------------------------------------------------------------------
// Reading and writing a slot follow one list of rules each, slot_get and
// slot_set, for every path: the loop's instructions past their fast paths,
// finishing an instruction whose _get / _set said "no such slot", the API and
// the base library. The flags say where the rules start and what they skip.
enum GetFlags {
    GF_NONE = 0,
    GF_RAW = 1,         // the object's own slots only: no delegates, metamethods or built-in methods
    GF_NODEFAULT = 4,   // no built-in methods
    GF_PAST_OWN = 8,    // the caller found no own slot: the rules start after it
    GF_PAST_META = 16,  // no own slot, and the _get / _set metamethod said "no such slot": the rules go on after it
};
// What a slot access came to: nothing, the value (stored), or a metamethod
// run as a frame of the running loop, whose result arrives when it returns.
enum SlotResult { SLOT_MISSING, SLOT_FOUND, SLOT_FRAME };
// Where the loop would take a metamethod's result: a stack index, or
// RET_NONE (calls.h); kNestedCall: run it as a nested call instead.
constexpr int kNestedCall = -3;
// self[key] into out, which is written only once the value is found (it may
// be the register of self or key). root: for a name looked up in `this`, the
// closure's root table, asked last. frameRet: where a script _get of an
// instance may leave its result as a frame (see enter_meta), or kNestedCall.
SlotResult slot_get(SQVM* v, const SQObject& self, const SQObject& key, Val& out, int flags,
                    const SQObject* root = nullptr, int frameRet = kNestedCall);
// self[key] = val. root as for slot_get; asFrame: a script _set of an
// instance may run as a frame of the running loop.
SlotResult slot_set(SQVM* v, const SQObject& self, const SQObject& key, const SQObject& val, int flags,
                    const SQObject* root = nullptr, bool asFrame = false);
inline bool vm_get(SQVM* v, const SQObject& self, const SQObject& key, Val& out, int flags) {
    return slot_get(v, self, key, out, flags) == SLOT_FOUND;
}
inline bool vm_set(SQVM* v, const SQObject& self, const SQObject& key, const SQObject& val, bool raw) {  // false: missing
    return slot_set(v, self, key, val, raw ? GF_RAW : GF_NONE) == SLOT_FOUND;
}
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

// slot_get's rules for the read a method makes most often after its members:
// a name looked up in `this` that is no member of the instance, that is a
// global. With no _get in the class and no built-in method of that name, it
// is the root table's own slot. In line for the loop's fast path; null: the
// rules go on in slot_get.
inline Val* global_in_method(SQShared* ss, SQInstance* self, const SQObject& key, const SQObject& root) {
    if (!self->cls->metas[MM_GET].isNull() || root._type != OT_TABLE) return nullptr;
    SQTable* builtins = default_delegate(ss, OT_INSTANCE);
    if (builtins && key._type == OT_STRING && table_find_slot(builtins, key)) return nullptr;
    return table_find_slot(V_TABLE(root), key);
}

// ---- operators ----------------------------------------------------------------
void vm_arith(SQVM* v, int op, const SQObject& a, const SQObject& b, Val& out);  // op: '+', '-', ...
// Whether a op b concatenates text: a string on either side of + comes before any metamethod.
constexpr bool concatenates(int op, const SQObject& a, const SQObject& b) {
    return op == '+' && (a._type == OT_STRING || b._type == OT_STRING);
}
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
