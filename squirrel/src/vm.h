// Internal interface of the interpreter: calls, slot access with delegation
// and metamethods, arithmetic, comparison and conversions. All of these raise
// script errors by throwing ScriptError (the value is in SQVM::lasterror).
#pragma once
#include <string>

#include "state.h"

constexpr int kMaxNativeDepth = 160;  // nested native/metamethod re-entries, all threads of a VM together
constexpr int kNativeStackReserve = 1024;
constexpr int kDefaultStackSize = 1 << 18;
// What a script sees when an allocation fails, the text of the engine's own functions too.
constexpr const char* kOutOfMemory = "Out of memory";

// Counts one native-level re-entry for its lifetime; raises past the limit.
struct DepthGuard {
    SQVM* v;
    explicit DepthGuard(SQVM* vm) : v(vm) {
        if (v->ss->nativeDepth + v->frames.metas() >= kMaxNativeDepth) vm_raise_str(v, "Native stack overflow");
        v->ss->nativeDepth++;
    }
    ~DepthGuard() { v->ss->nativeDepth--; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// ---- calls ------------------------------------------------------------------
// Calls the value at stack[funcIdx] with the nargs values above it (this first).
// The arguments stay on the stack; the result goes to *result when given.
void vm_call(SQVM* v, int funcIdx, int nargs, Val* result, bool raiseerror);
// Convenience: calls fn with self and the given arguments.
void vm_callv(SQVM* v, const SQObject& fn, const SQObject& self, const SQObject* args, int nargs, Val* result,
              bool raiseerror = false);
// Runs frames from index `entry` until that frame returns, a generator yields or the thread suspends.
void vm_execute(SQVM* v, int entry, bool raiseerror);
void gen_resume(SQVM* v, SQGenerator* g, Val& result);
void thread_resume(SQVM* caller, SQVM* t, int nargs, const Val* args, Val& result, bool throwIn = false,
                   bool propagate = true);  // call, wakeup or wakeupthrow
void vm_close_outers(SQVM* v, int level);
bool call_errorhandler(SQVM* v, const Val& err);
void vm_updatehook(SQVM* v);  // after the hooks change

// ---- slots ------------------------------------------------------------------
enum GetFlags { GF_NONE = 0, GF_RAW = 1, GF_NODEFAULT = 4 };
bool vm_get(SQVM* v, const SQObject& self, const SQObject& key, Val& out, int flags);
void vm_get_or_throw(SQVM* v, const SQObject& self, const SQObject& key, Val& out, int flags);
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

// ---- classes ------------------------------------------------------------------
SQClass* class_new(SQVM* v, SQClass* base, const SQObject& attrs);
void class_newmember(SQVM* v, SQClass* c, const SQObject& key, const SQObject& val, const SQObject* attrs,
                     bool isStatic, bool raw = false, bool quiet = false);
bool class_get(SQClass* c, const SQObject& key, Val& out);
bool class_set(SQClass* c, const SQObject& key, const SQObject& val);
SQInstance* instance_new(SQVM* v, SQClass* c);
bool instance_get(SQInstance* i, const SQObject& key, Val& out);
SQInteger member_lookup(SQFunctionProto* p, const Instr* at, SQClass* c, const SQObject& key);
// The descriptor of constant `key` on an instance of `c` at instruction `at`
// (-1: not a member): from the site's cache when it last saw this class.
inline SQInteger member_desc(SQFunctionProto* p, const Instr* at, SQClass* c, const SQObject& key) {
    if (!p->memberCache.empty()) {
        const MemberCache& mc = p->memberCache[(size_t)(at - p->code.data())];
        if (mc.cls == c->serial) return mc.desc;
    }
    return member_lookup(p, at, c, key);
}
bool instance_set(SQInstance* i, const SQObject& key, const SQObject& val);
bool class_isderived(SQClass* c, SQClass* base);

// ---- the base library ----------------------------------------------------------
void baselib_register(SQVM* v);
SQNativeClosure* native_new(SQShared* ss, SQFUNCTION f, const char* name, int nparams, const char* typemask);
bool compile_typemask(const char* mask, std::vector<uint32_t>& out);
