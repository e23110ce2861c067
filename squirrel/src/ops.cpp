// Operations on values: slot access with delegation and metamethods,
// arithmetic, comparison, conversion to text, typeof, clone, in, instanceof.
#include <cmath>
#include <cstdio>
#include <vector>

#include "ops.h"
#include "calls.h"
#include "classes.h"
#include "gc.h"


// Strings are copied by stored length and numbers are formatted. Any other key gives only its type
// name, so no metamethod runs while an error message is being built. A missing key 3 reads "the
// index '3' does not exist".
std::string key_text(const SQObject& key) {
    switch (key._type) {
    case OT_STRING: return std::string(key._unVal.pString->data, (size_t)key._unVal.pString->len);
    case OT_INTEGER: case OT_FLOAT: return num_tostring(key);
    default: return type_name(key._type);
    }
}

// Control never comes back from here: vm_raise_str throws. vm_delete depends on that, since its
// table case ends with this call and has no break before the instance case.
void raise_missing(SQVM* v, const SQObject& key) {
    vm_raise_str(v, "the index '" + key_text(key) + "' does not exist");
}

// Slot metamethods of a table live in its immediate delegate.
static bool delegateMeta(SQVM* v, SQTable* t, MetaMethod mm, Val& fn) {
    // One level is enough for get and set, because slot_get and slot_set recurse into the delegate
    // and each level then asks its own delegate. New-slot and delete do not recurse, so for them a
    // handler further up the chain is not seen.
    if (!t->delegate) return false;
    Val key = Val::Obj(OT_STRING, v->ss->metaNames[mm]);
    if (Val* hit = table_find(t->delegate, key)) {
        fn = *hit;
        return true;
    }
    return false;
}

// Writes fn only when it returns true. An instance reads its class's metas array by index, where
// null means no handler. Tables and userdata search their delegates by the metamethod's name,
// nearest first. Other types have no metamethods here.
bool find_meta(SQVM* v, const SQObject& o, MetaMethod mm, Val& fn) {
    if (o._type == OT_INSTANCE) {
        const Val& m = o._unVal.pInstance->cls->metas[mm];
        if (m.isNull()) return false;
        fn = m;
        return true;
    }
    if (o._type == OT_TABLE || o._type == OT_USERDATA) {
        SQTable* d = o._type == OT_TABLE ? o._unVal.pTable->delegate : o._unVal.pUserData->delegate;
        Val key = Val::Obj(OT_STRING, v->ss->metaNames[mm]);
        // The counter ends the walk after 1000 tables, so a delegate chain that loops back on
        // itself gives "not found" instead of hanging.
        int guard = 0;
        while (d && guard++ < 1000) {
            if (Val* hit = table_find(d, key)) {
                fn = *hit;
                return true;
            }
            d = d->delegate;
        }
    }
    return false;
}

static bool arrayIndex(const SQObject& key, SQInteger& idx) {
    if (key._type == OT_INTEGER) { idx = key._unVal.nInteger; return true; }
    // A float index is cut toward zero: 2.9 selects element 2 and -0.5 selects element 0. Keys
    // that are not numbers return false and leave idx unset, so callers must test the result
    // before using it.
    if (key._type == OT_FLOAT) { idx = (SQInteger)key._unVal.fFloat; return true; }
    return false;
}

// Looks a key up in a table and its delegate chain (raw, no metamethods).
static bool tableChainGet(SQTable* t, const SQObject& key, Val& out) {
    int guard = 0;
    while (t && guard++ < 1000) {
        if (Val* hit = table_find(t, key)) {
            // A slot may hold a weak reference; realval replaces it with the object it refers to,
            // so the reader gets the object and not the reference.
            out = realval(*hit);
            return true;
        }
        t = t->delegate;
    }
    return false;
}

// The default delegate of self's type holds its built-in methods (asked when `ask`).
static inline bool builtinMethod(SQVM* v, const SQObject& self, const SQObject& key, bool ask, Val& out) {
    // With ask false, d stays null and the lookup fails without touching the shared state, which
    // lets callers pass their own condition instead of branching.
    SQTable* d = ask ? default_delegate(v->ss, self._type) : nullptr;
    Val* hit = d ? table_find(d, key) : nullptr;
    if (hit) out = *hit;
    return hit != nullptr;
}

// Runs a _get metamethod into out; `throw null` in it means "no such slot" (false).
static bool callGet(SQVM* v, const Val& mm, const SQObject& self, const SQObject& key, Val& out) {
    Val sv = self;
    try {
        vm_callv(v, mm, sv, &key, 1, &out);
    } catch (ScriptError&) {
        // The thrown value is read from v->lasterror, not from the C++ exception. Null lets
        // slot_get move on to its next step; any other error is passed on unchanged.
        if (v->lasterror.isNull()) return false;
        throw;
    }
    return true;
}

// Runs a _set metamethod; `throw null` in it means "no such slot" (false).
static bool callSet(SQVM* v, const Val& mm, const SQObject& self, const SQObject& key, const SQObject& val) {
    Val sv = self;
    SQObject args[2] = {key, val};
    try {
        vm_callv(v, mm, sv, args, 2, nullptr);
    } catch (ScriptError&) {
        if (v->lasterror.isNull()) return false;
        throw;
    }
    return true;
}

// The rules, by the type of self; every step may be skipped by the flags:
//   table     own slot, the delegate's whole lookup, built-in methods, the delegate's _get
//   instance  own member, the class's _get, built-in methods
//   class     own member, built-in methods
//   userdata  the delegate chain, built-in methods
//   array, string  the element at a number, built-in methods
//   others    built-in methods
// and last, for a name looked up in `this`, the closure's root table (its whole lookup).
SlotResult slot_get(SQVM* v, const SQObject& self, const SQObject& key, Val& out, int flags, const SQObject* root,
                    int frameRet) {
    const bool raw = flags & GF_RAW;
    // Either "past" flag lets a lookup resume partway: GF_PAST_OWN skips the object's own slots,
    // and GF_PAST_META skips those and the metamethod as well. Built-in methods and the root are
    // still tried, so an earlier step is not repeated.
    const bool own = !(flags & (GF_PAST_OWN | GF_PAST_META));
    const bool meta = !raw && !(flags & GF_PAST_META);
    // Built-in methods are named by strings, so an integer or other key does not reach the default
    // delegate.
    bool builtins = !raw && !(flags & GF_NODEFAULT) && key._type == OT_STRING;
    switch (self._type) {
    case OT_TABLE: {
        SQTable* t = self._unVal.pTable;
        if (own)
            if (Val* hit = table_find(t, key)) {
                out = realval(*hit);
                return SLOT_FOUND;
            }
        if (meta) {
            // the delegate answers with its own full lookup (its metamethods see it as this)
            if (t->delegate) {
                // Each delegate level adds a nested native call, so the depth guard is held for as
                // long as the recursive lookup runs.
                DepthGuard dg(v);
                // With t delegating to d and d to e, a key missing in t is looked up in d, then e,
                // and through their own handlers, before t's built-in methods and the _get found
                // in d. No root is passed, so a miss comes back here.
                if (vm_get(v, Val::Obj(OT_TABLE, t->delegate), key, out, GF_NONE)) return SLOT_FOUND;
            }
            if (builtinMethod(v, self, key, builtins, out)) return SLOT_FOUND;
            Val mm;
            // This handler gets the original table as this, not the delegate it was found in. If
            // it declines with a null error, the lookup goes on to the root.
            if (delegateMeta(v, t, MM_GET, mm) && callGet(v, mm, self, key, out)) return SLOT_FOUND;
        }
        builtins = false;  // a table asks for them before its _get
        break;
    }
    case OT_ARRAY: {
        SQInteger idx;
        if (own && arrayIndex(key, idx)) {
            SQArray* a = self._unVal.pArray;
            // Array indexes do not count from the end: with 3 elements, 0 to 2 hit, while -1 and 3
            // are misses. The cast to size_t comes after the sign test, because a negative number
            // would turn into a huge one.
            if (idx >= 0 && (size_t)idx < a->v.size()) {
                out = realval(a->v[(size_t)idx]);
                return SLOT_FOUND;
            }
        }
        break;
    }
    case OT_STRING: {
        SQInteger idx;
        if (own && arrayIndex(key, idx)) {
            SQString* s = self._unVal.pString;
            // Negative indexes count from the end: in "abc", -1 becomes -1 + 3 = 2 and selects
            // 'c'. -4 becomes -1 and is still rejected by the range test below.
            if (idx < 0) idx += s->len;
            if (idx >= 0 && idx < s->len) {
                // The result is the byte as a signed integer, not a one-character string: 'a'
                // gives 97 and byte 0xE9 gives -23.
                out = Val::Int((SQInteger)(signed char)s->data[idx]);
                return SLOT_FOUND;
            }
        }
        break;
    }
    case OT_INSTANCE: {
        if (own && instance_get(self._unVal.pInstance, key, out)) {
            if (out._type == OT_WEAKREF) out = realval(out);
            return SLOT_FOUND;
        }
        // _get comes before the built-in methods; `throw null` passes on to them
        const Val& mm = self._unVal.pInstance->cls->metas[MM_GET];
        // Raw lookups and lookups resumed with GF_PAST_META skip the handler here and fall through
        // to the built-in methods and the root.
        if (meta && !mm.isNull()) {
            // Unless the caller asked for a nested call, the handler is first offered as a new
            // frame. SLOT_FRAME then means that out has not been filled yet and the caller must
            // let that frame run. If enter_meta declines, the nested call below does the work.
            if (frameRet != kNestedCall && enter_meta(v, self, MM_GET, &key, 1, frameRet, META_SLOT_GET))
                return SLOT_FRAME;
            if (callGet(v, mm, self, key, out)) return SLOT_FOUND;
        }
        break;
    }
    case OT_CLASS:
        if (own && class_get(self._unVal.pClass, key, out)) return SLOT_FOUND;
        break;
    case OT_USERDATA: {
        SQUserData* u = self._unVal.pUserData;
        // Userdata has no slots of its own, so its delegates' slots stand in for them. They are
        // read directly, which is why a raw lookup skips them.
        if (own && !raw && u->delegate && tableChainGet(u->delegate, key, out)) return SLOT_FOUND;
        break;
    }
    default: break;
    }
    if (builtinMethod(v, self, key, builtins, out)) return SLOT_FOUND;
    // A null root marks a lookup on an explicit object, such as obj.x, where a miss must not turn
    // into a global.
    if (!root) return SLOT_MISSING;
    // a global named in a method: most often a slot of the root table itself
    if (root->_type == OT_TABLE) {
        if (Val* hit = table_find(root->_unVal.pTable, key)) {
            out = realval(*hit);
            return SLOT_FOUND;
        }
        // The root's own slots were just searched, so the lookup resumes after them. It gets no
        // root itself, which ends the recursion after one step.
        return slot_get(v, *root, key, out, GF_PAST_OWN);
    }
    return slot_get(v, *root, key, out, GF_NONE);
}

// The rules, by the type of self:
//   table     own slot, the delegate chain (a key is written where it lives), the delegate's _set
//   array     the element at a number (other keys raise)
//   instance  own field, the class's _set
//   userdata  its _set
//   class, others  raise
// and last, for a name looked up in `this`, the closure's root table (its whole store).
SlotResult slot_set(SQVM* v, const SQObject& self, const SQObject& key, const SQObject& val, int flags,
                    const SQObject* root, bool asFrame) {
    // A store overwrites a slot that exists or hands the value to a _set handler; it does not
    // create a table slot. New keys go through vm_newslot, and a key found nowhere returns
    // SLOT_MISSING.
    const bool raw = flags & GF_RAW;
    const bool own = !(flags & (GF_PAST_OWN | GF_PAST_META));
    const bool meta = !raw && !(flags & GF_PAST_META);
    switch (self._type) {
    case OT_TABLE: {
        SQTable* t = self._unVal.pTable;
        if (own)
            if (Val* hit = table_find(t, key)) {
                *hit = val;
                return SLOT_FOUND;
            }
        // A raw store stops at the table's own slots and does not reach the delegate, though a
        // root given by the caller is still tried.
        if (!meta) break;
        if (t->delegate) {
            DepthGuard dg(v);
            // If t lacks x and its delegate holds x = 1, then t.x = 5 changes the delegate's slot
            // and t still has no x. Every table sharing that delegate sees the new value.
            if (vm_set(v, Val::Obj(OT_TABLE, t->delegate), key, val, false)) return SLOT_FOUND;
        }
        Val mm;
        if (delegateMeta(v, t, MM_SET, mm) && callSet(v, mm, self, key, val)) return SLOT_FOUND;
        break;
    }
    case OT_ARRAY: {
        SQInteger idx;
        // Unlike a read, a store with a key that is not a number raises at once, so the root is
        // not tried. A number out of range is only a miss, and the array does not grow.
        if (!arrayIndex(key, idx)) vm_raisef(v, "indexing array with %s", type_name(key._type));
        SQArray* a = self._unVal.pArray;
        if (idx >= 0 && (size_t)idx < a->v.size()) {
            a->v[(size_t)idx] = val;
            return SLOT_FOUND;
        }
        break;
    }
    case OT_INSTANCE: {
        if (own && instance_set(self._unVal.pInstance, key, val)) return SLOT_FOUND;
        const Val& mm = self._unVal.pInstance->cls->metas[MM_SET];
        if (meta && !mm.isNull()) {
            const SQObject args[2] = {key, val};
            // As in slot_get, SLOT_FRAME means the handler has been entered but has not finished,
            // so the caller must not treat the store as done. Callers that need it done on return
            // pass asFrame as false.
            if (asFrame && enter_meta(v, self, MM_SET, args, 2, RET_NONE, META_SLOT_SET)) return SLOT_FRAME;
            if (callSet(v, mm, self, key, val)) return SLOT_FOUND;
        }
        break;
    }
    // The raise throws, so control does not run on into the userdata case.
    case OT_CLASS: vm_raise_str(v, "trying to set 'class'");
    case OT_USERDATA: {
        Val mm;
        if (meta && find_meta(v, self, MM_SET, mm)) {
            Val sv = self;
            SQObject args[2] = {key, val};
            vm_callv(v, mm, sv, args, 2, nullptr);
            return SLOT_FOUND;
        }
        break;
    }
    case OT_NULL: vm_raise_str(v, "trying to set 'null'");
    default: vm_raisef(v, "trying to set '%s'", type_name(self._type));
    }
    // The root gets a full store, with its delegate and _set, but no root of its own, so a name
    // missing there too ends as SLOT_MISSING.
    if (root) return slot_set(v, *root, key, val, GF_NONE);
    return SLOT_MISSING;
}

void vm_set_or_throw(SQVM* v, const SQObject& self, const SQObject& key, const SQObject& val) {
    if (!vm_set(v, self, key, val, false)) raise_missing(v, key);
}

void vm_newslot(SQVM* v, const SQObject& self, const SQObject& key, const SQObject& val, bool isStatic, bool raw) {
    if (key._type == OT_NULL) vm_raise_str(v, "null cannot be used as index");
    switch (self._type) {
    case OT_TABLE: {
        SQTable* t = self._unVal.pTable;
        // _newslot is asked only for keys the table lacks; an existing key is overwritten without
        // it. The delegate is tested first, so a plain table skips this extra search.
        if (!raw && t->delegate && !table_find(t, key)) {
            Val mm;
            if (delegateMeta(v, t, MM_NEWSLOT, mm)) {
                Val sv = self;
                SQObject args[2] = {key, val};
                vm_callv(v, mm, sv, args, 2, nullptr);
                // The handler replaces the store: nothing is added to the table unless the handler
                // adds it itself.
                return;
            }
        }
        // NaN is not equal to itself, so a slot stored under it could not be found again. The test
        // comes after _newslot, which may therefore receive a NaN key.
        if (key._type == OT_FLOAT && std::isnan(key._unVal.fFloat)) vm_raise_str(v, "NaN cannot be used as index");
        table_set(t, key, val);
        return;
    }
    case OT_CLASS: {
        SQClass* c = self._unVal.pClass;
        class_newmember(v, c, key, val, nullptr, isStatic, true);
        return;
    }
    case OT_INSTANCE: {
        Val mm;
        if (!raw && find_meta(v, self, MM_NEWSLOT, mm)) {
            Val sv = self;
            SQObject args[2] = {key, val};
            vm_callv(v, mm, sv, args, 2, nullptr);
            return;
        }
        // An instance's fields are fixed by its class, so without a _newslot handler, or in raw
        // mode, this raises and does not return.
        vm_raise_str(v, "class instances do not support the new slot operator");
    }
    default: vm_raisef(v, "indexing %s with %s", type_name(self._type), type_name(key._type));
    }
}

void vm_delete(SQVM* v, const SQObject& self, const SQObject& key, Val& old, bool raw) {
    switch (self._type) {
    case OT_TABLE: {
        SQTable* t = self._unVal.pTable;
        Val mm;
        // _delslot is asked before the slot is searched for, so it also runs for keys the table
        // does not have. Its return value becomes the result of the delete expression.
        if (!raw && delegateMeta(v, t, MM_DELSLOT, mm)) {
            Val sv = self;
            vm_callv(v, mm, sv, &key, 1, &old);
            return;
        }
        if (Val* hit = table_find(t, key)) {
            // The value must be copied out first, because hit points into the table and
            // table_remove invalidates the slot.
            old = *hit;
            table_remove(t, key);
            return;
        }
        raise_missing(v, key);
    }
    case OT_INSTANCE: {
        Val mm;
        if (!raw && find_meta(v, self, MM_DELSLOT, mm)) {
            Val sv = self;
            vm_callv(v, mm, sv, &key, 1, &old);
            return;
        }
        vm_raise_str(v, "cannot delete a slot from instance");
    }
    default: vm_raisef(v, "attempt to delete a slot from a %s", type_name(self._type));
    }
}

bool vm_in(SQVM* v, const SQObject& key, const SQObject& c) {
    Val tmp;
    switch (c._type) {
    case OT_TABLE: {
        // Only the table's own slots count: a key that t.x would find in the delegate is still not
        // "in" t.
        return table_find(c._unVal.pTable, key) != nullptr;
    }
    case OT_ARRAY: case OT_STRING: {
        SQInteger idx;
        if (!arrayIndex(key, idx)) return false;
        SQInteger n = c._type == OT_ARRAY ? (SQInteger)c._unVal.pArray->v.size() : c._unVal.pString->len;
        // The test is on the index, not on the contents: with 3 elements, 2 is in and 3 is not.
        // Negative numbers are not in a string either, even though reading "abc"[-1] works.
        return idx >= 0 && idx < n;
    }
    case OT_INSTANCE: return instance_get(c._unVal.pInstance, key, tmp);
    case OT_CLASS: return class_get(c._unVal.pClass, key, tmp);
    default: return false;
    }
}

// ---- arithmetic ------------------------------------------------------------------
static bool arithMeta(SQVM* v, int op, const SQObject& a, const SQObject& b, Val& out) {
    // Only the left operand is asked for a handler, with the right one as its argument. An
    // instance on the right of a number does not get its metamethod called.
    if (a._type != OT_INSTANCE && a._type != OT_TABLE && a._type != OT_USERDATA) return false;
    Val fn;
    if (!find_meta(v, a, arith_metamethod(op), fn)) return false;
    Val sv = a;
    vm_callv(v, fn, sv, &b, 1, &out);
    return true;
}

// The text of a value for concatenation, without copies for strings and numbers.
struct TextPart {
    char buf[32];
    Val hold;  // keeps a converted string alive
    // Points into the source string, into buf or into the string kept by hold. The source must
    // therefore outlive this object when it is a string, and a copied object would still point at
    // the first one's buf.
    const char* p = nullptr;
    SQInteger n = 0;
    TextPart(SQVM* v, const SQObject& o) {
        if (o._type == OT_STRING) {
            p = o._unVal.pString->data;
            n = o._unVal.pString->len;
        } else if (o._type == OT_INTEGER || o._type == OT_FLOAT) {
            n = num_format(o, buf);
            p = buf;
        } else {
            vm_tostring(v, o, hold);
            p = V_STR(hold)->data;
            n = V_STR(hold)->len;
        }
    }
};

static void concatText(SQVM* v, const SQObject& a, const SQObject& b, Val& out) {
    TextPart x(v, a);
    // Converting b runs its _tostring, which may release the string of a
    // (a is a register, and closures can write registers).
    if (a._type == OT_STRING && !(b._type & (SQOBJECT_NUMERIC | _RT_STRING))) x.hold = a;
    TextPart y(v, b);
    // The sum is taken in 64 bits, so two long strings cannot wrap around to a small length and
    // pass the limit.
    if ((int64_t)x.n + y.n > kMaxStringLength) vm_raise_str(v, "string too long");
    out = val_str(str_concat(v->ss, x.p, x.n, y.p, y.n));
}

void vm_arith(SQVM* v, int op, const SQObject& a, const SQObject& b, Val& out) {
    bool an = (a._type & SQOBJECT_NUMERIC) != 0, bn = (b._type & SQOBJECT_NUMERIC) != 0;
    if (an && bn) {
        if (a._type == OT_INTEGER && b._type == OT_INTEGER) {
            // Integers are computed as unsigned because signed overflow is undefined in C++.
            // Results wrap around: 2147483647 + 1 gives -2147483648.
            uint32_t x = (uint32_t)a._unVal.nInteger, y = (uint32_t)b._unVal.nInteger;
            switch (op) {
            case '+': out.setInt((SQInteger)(x + y)); return;
            case '-': out.setInt((SQInteger)(x - y)); return;
            case '*': out.setInt((SQInteger)(x * y)); return;
            case '/':
                if (y == 0) vm_raise_str(v, "division by zero");
                // Dividing the smallest integer by -1 overflows and traps on some processors, so
                // division by -1 is done as a negation: 7 / -1 gives -7, and -2147483648 stays as
                // it is. Other quotients are cut toward zero, so -7 / 2 gives -3.
                out.setInt(y == 0xFFFFFFFFu ? (SQInteger)(0u - x) : a._unVal.nInteger / b._unVal.nInteger);
                return;
            default:
                if (y == 0) vm_raise_str(v, "modulo by zero");
                // Any remainder by -1 is 0, and answering directly avoids the same overflow.
                // Otherwise the sign follows the left operand: -7 % 2 gives -1.
                out.setInt(y == 0xFFFFFFFFu ? 0 : a._unVal.nInteger % b._unVal.nInteger);
                return;
            }
        }
        // One float operand makes the whole operation a float one: 1 / 2 gives 0, but 1 / 2.0
        // gives 0.5. There is no zero test on this path, so a zero divisor gives an infinity or
        // NaN instead of raising.
        SQFloat x = a._type == OT_INTEGER ? (SQFloat)a._unVal.nInteger : a._unVal.fFloat;
        SQFloat y = b._type == OT_INTEGER ? (SQFloat)b._unVal.nInteger : b._unVal.fFloat;
        switch (op) {
        case '+': out.setFloat(x + y); return;
        case '-': out.setFloat(x - y); return;
        case '*': out.setFloat(x * y); return;
        case '/': out.setFloat(x / y); return;
        default: out.setFloat(fmodf(x, y)); return;
        }
    }
    // Concatenation is decided before metamethods, so operands that concatenates() accepts do not
    // reach the left operand's arithmetic handler.
    if (concatenates(op, a, b)) {
        concatText(v, a, b, out);
        return;
    }
    if (arithMeta(v, op, a, b, out)) return;
    vm_raisef(v, "arith op %c on between '%s' and '%s'", op, type_name(a._type), type_name(b._type));
}

void vm_bitwise(SQVM* v, OpCode op, const SQObject& a, const SQObject& b, Val& out) {
    if (a._type != OT_INTEGER || b._type != OT_INTEGER)
        vm_raisef(v, "bitwise op between '%s' and '%s'", type_name(a._type), type_name(b._type));
    // Both operands are integers from here on; floats were rejected, not rounded. The constant
    // forms of the opcodes have no case below and would run as the default, so callers must pass
    // the register form.
    uint32_t x = (uint32_t)a._unVal.nInteger, y = (uint32_t)b._unVal.nInteger;
    switch (op) {
    case OP_BAND: out.setInt((SQInteger)(x & y)); return;
    case OP_BOR: out.setInt((SQInteger)(x | y)); return;
    case OP_BXOR: out.setInt((SQInteger)(x ^ y)); return;
    // Only the low five bits of the count are used, since shifting a 32-bit value by 32 or more is
    // undefined: a count of 33 shifts by 1, and -1 shifts by 31.
    case OP_SHL: out.setInt((SQInteger)(x << (y & 31))); return;
    // Shifting the signed value keeps the sign, so -8 >> 1 gives -4. The default case shifts in
    // zeros instead, so the same operands give 2147483644.
    case OP_SHR: out.setInt(a._unVal.nInteger >> (y & 31)); return;
    default: out.setInt((SQInteger)(x >> (y & 31))); return;
    }
}

void vm_neg(SQVM* v, const SQObject& a, Val& out) {
    // Subtracting from unsigned zero avoids signed overflow; -2147483648 negates to itself.
    if (a._type == OT_INTEGER) { out.setInt((SQInteger)(0u - (uint32_t)a._unVal.nInteger)); return; }
    if (a._type == OT_FLOAT) { out.setFloat(-a._unVal.fFloat); return; }
    Val fn;
    if (find_meta(v, a, MM_UNM, fn)) {
        Val sv = a;
        vm_callv(v, fn, sv, nullptr, 0, &out);
        return;
    }
    vm_raisef(v, "attempt to negate a %s", type_name(a._type));
}

// ---- comparison --------------------------------------------------------------------
bool vm_equal(const SQObject& a, const SQObject& b) {
    if (a._type == b._type) return val_rawequal(a, b);
    if ((a._type & SQOBJECT_NUMERIC) && (b._type & SQOBJECT_NUMERIC)) {
        SQFloat x = a._type == OT_INTEGER ? (SQFloat)a._unVal.nInteger : a._unVal.fFloat;
        SQFloat y = b._type == OT_INTEGER ? (SQFloat)b._unVal.nInteger : b._unVal.fFloat;
        return x == y;
    }
    return false;
}

static std::string cmpText(const SQObject& o) {
    switch (o._type) {
    case OT_INTEGER: return num_tostring(o);
    case OT_FLOAT: return float_tostring14(o._unVal.fFloat);
    case OT_STRING: return std::string(o._unVal.pString->data, (size_t)o._unVal.pString->len);
    default: return type_name(o._type);
    }
}

// A negative, zero or positive result means less, equal or greater. Built-in comparisons give -1,
// 0 or 1, but a _cmp result is passed through as it is, so callers must test the sign and not the
// exact value.
int vm_compare(SQVM* v, const SQObject& a, const SQObject& b) {
    if ((a._type & SQOBJECT_NUMERIC) && (b._type & SQOBJECT_NUMERIC)) {
        if (a._type == OT_INTEGER && b._type == OT_INTEGER)
            return a._unVal.nInteger < b._unVal.nInteger ? -1 : a._unVal.nInteger > b._unVal.nInteger ? 1 : 0;
        SQFloat x = a._type == OT_INTEGER ? (SQFloat)a._unVal.nInteger : a._unVal.fFloat;
        SQFloat y = b._type == OT_INTEGER ? (SQFloat)b._unVal.nInteger : b._unVal.fFloat;
        return x < y ? -1 : x == y ? 0 : 1;
    }
    // Null sorts before everything else, so comparing null with 5 gives -1 instead of raising.
    if (a._type == OT_NULL || b._type == OT_NULL) {
        if (a._type == b._type) return 0;
        return a._type == OT_NULL ? -1 : 1;
    }
    if (a._type == b._type) {
        switch (a._type) {
        case OT_STRING: {
            int c = strcmp(a._unVal.pString->data, b._unVal.pString->data);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        case OT_BOOL:
            return a._unVal.nInteger < b._unVal.nInteger ? -1 : a._unVal.nInteger > b._unVal.nInteger ? 1 : 0;
        case OT_INSTANCE: case OT_TABLE: case OT_USERDATA: {
            // An object equals itself without calling _cmp. The handler is asked only when both
            // sides have the same type; a table against an instance reaches the error at the end.
            if (a._unVal.pRefCounted == b._unVal.pRefCounted) return 0;
            Val fn;
            if (find_meta(v, a, MM_CMP, fn)) {
                Val sv = a, r;
                vm_callv(v, fn, sv, &b, 1, &r);
                // Other return types raise, floats included, because there is no order to read
                // from them.
                if (r._type == OT_INTEGER) return V_INT(r);
                vm_raise_str(v, "_cmp must return an integer");
            }
            // no _cmp: objects of one type still have an (arbitrary) order
            return a._unVal.pRefCounted < b._unVal.pRefCounted ? -1 : a._unVal.pRefCounted == b._unVal.pRefCounted ? 0 : 1;
        }
        default:
            // Remaining reference-counted types, such as arrays and closures, are ordered by
            // address. That order is consistent while the objects live but says nothing about
            // their contents and can differ between runs.
            if (ISREFCOUNTED(a._type))
                return a._unVal.pRefCounted < b._unVal.pRefCounted ? -1 : a._unVal.pRefCounted == b._unVal.pRefCounted ? 0 : 1;
            break;
        }
    }
    vm_raise_str(v, "comparison between '" + cmpText(a) + "' and '" + cmpText(b) + "'");
}

// ---- text ----------------------------------------------------------------------------
std::string default_text(const SQObject& o) {
    char buf[96];
    switch (o._type) {
    case OT_NULL: return "null";
    case OT_INTEGER: case OT_FLOAT: return num_tostring(o);
    case OT_BOOL: return o._unVal.nInteger ? "true" : "false";
    case OT_STRING: return std::string(o._unVal.pString->data, (size_t)o._unVal.pString->len);
    case OT_USERPOINTER: snprintf(buf, sizeof buf, "(userpointer : %p)", o._unVal.pUserPointer); return buf;
    case OT_NATIVECLOSURE: snprintf(buf, sizeof buf, "(native function : %p)", (void*)o._unVal.pRefCounted); return buf;
    default:
        snprintf(buf, sizeof buf, "(%s : %p)", type_name(o._type), (void*)o._unVal.pRefCounted);
        return buf;
    }
}

void vm_tostring(SQVM* v, const SQObject& o, Val& out) {
    if (o._type == OT_STRING) { out = o; return; }
    if (o._type == OT_INSTANCE || o._type == OT_TABLE || o._type == OT_USERDATA) {
        Val fn;
        if (find_meta(v, o, MM_TOSTRING, fn)) {
            Val sv = o, r;
            vm_callv(v, fn, sv, nullptr, 0, &r);
            // A _tostring that returns something other than a string is not an error: the object's
            // default text is used, so out holds a string whenever this function returns.
            if (r._type != OT_STRING) {
                std::string s = default_text(o);
                out = val_str(v->ss, s.data(), (SQInteger)s.size());
                return;
            }
            out = std::move(r);
            return;
        }
    }
    std::string s = default_text(o);
    out = val_str(v->ss, s.data(), (SQInteger)s.size());
}

std::string vm_tostr(SQVM* v, const SQObject& o) {
    if (o._type == OT_STRING) return std::string(o._unVal.pString->data, (size_t)o._unVal.pString->len);
    Val t;
    vm_tostring(v, o, t);
    // The bytes are copied before t goes out of scope, since t may hold the only reference to the
    // converted string.
    return std::string(V_STR(t)->data, (size_t)V_STR(t)->len);
}

void vm_typeof(SQVM* v, const SQObject& o, Val& out) {
    if (o._type == OT_INSTANCE || o._type == OT_TABLE || o._type == OT_USERDATA) {
        Val fn;
        if (find_meta(v, o, MM_TYPEOF, fn)) {
            Val sv = o;
            // The handler's result is used as it is, so typeof can give a value that is not a
            // string.
            vm_callv(v, fn, sv, nullptr, 0, &out);
            return;
        }
    }
    out = val_str(v->ss, type_name(o._type));
}

void vm_clone(SQVM* v, const SQObject& o, Val& out) {
    switch (o._type) {
    case OT_TABLE: {
        out = Val::Obj(OT_TABLE, table_clone(v->ss, o._unVal.pTable));
        Val fn;
        // The handler is looked up on the copy, and it runs with the copy as this and the original
        // as its argument. Its return value is dropped, so it can adjust the copy but not replace
        // it.
        if (find_meta(v, out, MM_CLONED, fn)) {
            Val sv = out;
            vm_callv(v, fn, sv, &o, 1, nullptr);
        }
        return;
    }
    case OT_ARRAY: {
        SQArray* a = array_new(v->ss, 0);
        // The copy is shallow: elements are copied as values, so a table inside the array is
        // shared by both arrays.
        a->v = o._unVal.pArray->v;
        out = Val::Obj(OT_ARRAY, a);
        return;
    }
    case OT_INSTANCE: {
        SQInstance* src = o._unVal.pInstance;
        SQInstance* n = instance_new(v, src->cls);
        // Both instances have the same class, so their field counts match and one index serves
        // both. Objects held in fields stay shared until _cloned replaces them.
        for (uint32_t k = 0; k < n->nfields; k++) n->fields()[k] = src->fields()[k];
        out = Val::Obj(OT_INSTANCE, n);
        Val fn;
        if (find_meta(v, out, MM_CLONED, fn)) {
            Val sv = out;
            vm_callv(v, fn, sv, &o, 1, nullptr);
        }
        return;
    }
    default: vm_raisef(v, "cloning a %s", type_name(o._type));
    }
}

bool vm_instanceof(SQVM* v, const SQObject& inst, const SQObject& cls) {
    if (cls._type != OT_CLASS)
        vm_raisef(v, "cannot apply instanceof between a %s and a %s", type_name(cls._type), type_name(inst._type));
    // The right operand has been checked first, so 5 instanceof C is simply false, while anything
    // instanceof 5 raises.
    if (inst._type != OT_INSTANCE) return false;
    return class_isderived(inst._unVal.pInstance->cls, cls._unVal.pClass);
}
