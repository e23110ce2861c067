// The base library: global functions and the default delegates (built-in
// methods) of every type. These natives run inside the VM and may raise
// errors with vm_raise* directly.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "compiler.h"
#include "baselib.h"
#include "calls.h"
#include "classes.h"
#include "gc.h"
#include "ops.h"

namespace {

// Slot numbers used by the natives count from the frame's base: slot 0 is the call's `this` and
// slot 1 the first script argument. nargs() counts `this` too, so nargs(v) > 2 means that a second
// script argument was passed.
int argBase(SQVM* v) { return v->frames.back().base; }
int nargs(SQVM* v) { return v->frames.back().nargs; }
// Gives a reference to the live stack slot, not a copy. Natives that call back into script copy
// what they need into a Val first, because such a call can move or overwrite the stack.
Val& arg(SQVM* v, int i) { return v->stack[argBase(v) + i]; }
// The returned 1 tells the VM that the value on top of the stack is the result. Natives that
// return 0 give the script no value.
SQInteger ret(SQVM* v, const SQObject& o) {
    vm_push(v, o);
    return 1;
}
SQInteger retStr(SQVM* v, const std::string& s) { return ret(v, val_str(v->ss, s.data(), (SQInteger)s.size())); }

// Floats outside the integer range clamp to it (NaN gives 0) instead of the
// undefined conversion.
SQInteger toInt(const SQObject& o) {
    if (o._type == OT_FLOAT) {
        float f = o._unVal.fFloat;
        if (!(f == f)) return 0;
        // As a float, 2147483647 rounds to 2147483648, so the largest float that gets past this
        // test is 2147483520, which fits.
        if (f >= 2147483647.0f) return 2147483647;
        // The minimum is written as a subtraction because 2147483648 does not fit an int literal.
        if (f <= -2147483648.0f) return -2147483647 - 1;
        return (SQInteger)f;
    }
    return o._unVal.nInteger;
}

// ---- globals --------------------------------------------------------------------
SQInteger g_print(SQVM* v) {
    std::string s = vm_tostr(v, arg(v, 1));
    // The text goes in as an argument of "%s", so percent signs in a script's string are not read
    // as format directives. With no print function set, the text is dropped.
    if (v->ss->printfn) v->ss->printfn(v, "%s", s.c_str());
    return 0;
}
SQInteger g_error(SQVM* v) {
    std::string s = vm_tostr(v, arg(v, 1));
    if (v->ss->errfn) v->ss->errfn(v, "%s", s.c_str());
    return 0;
}
SQInteger g_assert(SQVM* v) {
    if (!val_truthy(arg(v, 1))) {
        // The message is converted only after the condition has failed. Raising leaves the
        // function, so the default text below is used just when no message was passed.
        if (nargs(v) > 2) vm_raise_str(v, vm_tostr(v, arg(v, 2)));
        vm_raise_str(v, "assertion failed");
    }
    return 0;
}
SQInteger g_array(SQVM* v) {
    // A float size is cut to an integer first, so array(2.9) makes 2 elements.
    SQInteger n = toInt(arg(v, 1));
    if (n < 0) vm_raise_str(v, "negative size");
    // The limit itself is accepted: 16777216 elements pass, 16777217 raise. a_resize keeps the
    // same limit.
    if (n > 16 * 1024 * 1024) vm_raise_str(v, "array size too big");
    SQArray* a = array_new(v->ss, n);
    Val av = Val::Obj(OT_ARRAY, a);
    if (nargs(v) > 2) {
        Val fill = arg(v, 2);
        // The slots share one value. array(3, {}) holds three references to the same table, not
        // three tables.
        for (auto& x : a->v) x = fill;
    }
    return ret(v, av);
}
SQInteger g_type(SQVM* v) { return ret(v, val_str(v->ss, type_name(arg(v, 1)._type))); }
SQInteger g_getroottable(SQVM* v) { return ret(v, v->ss->root); }
SQInteger g_setroottable(SQVM* v) {
    if (arg(v, 1)._type != OT_TABLE) vm_raise_str(v, "invalid type");
    // The old root is the result, so it is copied before the field is overwritten. The copy also
    // keeps the table alive if the field held its last reference.
    Val old = v->ss->root;
    v->ss->root = arg(v, 1);
    return ret(v, old);
}
SQInteger g_getconsttable(SQVM* v) { return ret(v, v->ss->consts); }
SQInteger g_setconsttable(SQVM* v) {
    if (arg(v, 1)._type != OT_TABLE) vm_raise_str(v, "invalid type, expected table");
    Val old = v->ss->consts;
    v->ss->consts = arg(v, 1);
    return ret(v, old);
}
SQInteger g_compilestring(SQVM* v) {
    Val src = arg(v, 1);
    std::string name = nargs(v) > 2 ? vm_tostr(v, arg(v, 2)) : "unnamedbuffer";
    // Constants known to the const table at this moment are available to the compiled text. The
    // length is passed along, so a NUL byte does not cut the source short.
    CompileResult r = sq_compile_source(v->ss, V_TABLE(v->ss->consts),
                                        std::string(V_STR(src)->data, (size_t)V_STR(src)->len), name);
    // A missing proto is the sign of a failed compile, and the compiler's message then becomes a
    // script error that the caller can catch.
    if (!r.proto) vm_raise_str(v, r.error);
    SQClosure* c = closure_new(v->ss, r.proto);
    // The closure stores the root that is current now, so a later setroottable() does not change
    // this field.
    c->root = v->ss->root;
    // Gives up the reference that came with the compile result, once the closure has been built on
    // the proto.
    obj_release(r.proto);
    return ret(v, Val::Obj(OT_CLOSURE, c));
}
SQInteger g_collectgarbage(SQVM* v) { return ret(v, Val::Int(gc_collect(v->ss))); }
SQInteger g_resurrectunreachable(SQVM* v) { return ret(v, Val()); }
SQInteger g_dummy(SQVM*) { return 0; }
SQInteger g_seterrorhandler(SQVM* v) {
    v->errorHandler = arg(v, 1);
    return 0;
}
SQInteger g_geterrorhandler(SQVM* v) { return ret(v, v->errorHandler); }
SQInteger g_setdebughook(SQVM* v) {
    v->debugHook = arg(v, 1);
    vm_updatehook(v);
    return 0;
}
SQInteger g_enabledebuginfo(SQVM* v) {
    v->ss->debugInfo = val_truthy(arg(v, 1));
    return 0;
}
SQInteger g_callee(SQVM* v) {
    // The top frame belongs to this native itself and the one below it to its caller. With fewer
    // than two frames there is no caller to return.
    if (v->frames.size() < 2) vm_raise_str(v, "no closure in the calls stack");
    return ret(v, v->frames[v->frames.size() - 2].closure);
}

// Level 0 is the top frame, so for a script calling getstackinfos() it is the native itself and
// level 1 is the calling function. With 3 frames, level 2 reads index 0, the outermost. A level
// outside the stack gives null. `target` may be another thread; the result is built in the shared
// state of `v`.
Val stackInfos(SQVM* v, SQVM* target, SQInteger level) {
    if (level < 0 || level >= (SQInteger)target->frames.size()) return Val();
    Frame& f = target->frames[target->frames.size() - 1 - (size_t)level];
    SQShared* ss = v->ss;
    Val t = Val::Obj(OT_TABLE, table_new(ss));
    SQTable* tt = V_TABLE(t);
    if (f.closure._type == OT_CLOSURE) {
        SQFunctionProto* p = V_CLOSURE(f.closure)->proto;
        table_set(tt, val_str(ss, "func"), p->name.isNull() ? val_str(ss, "unknown") : p->name);
        table_set(tt, val_str(ss, "src"), p->source);
        // ip has already moved past the instruction being run, hence the 1 taken off. A frame that
        // has not started gives -1: the line lookup then uses 0, and no local counts as live.
        int pc = (int)(f.ip - p->code.data()) - 1;
        table_set(tt, val_str(ss, "line"), Val::Int(p->lineAt(pc < 0 ? 0 : pc)));
        Val locals = Val::Obj(OT_TABLE, table_new(ss));
        for (const LocalInfo& li : p->locals) {
            // A local is live from startpc up to but not including endpc. With the range 4 to 9 it
            // is listed at pc 4 to 8, and outside that its register may hold something else.
            if (li.startpc > pc || li.endpc <= pc) continue;
            // A script identifier cannot start with '@', so such names are not variables the
            // script declared and stay out of the listing.
            if (V_STR(li.name)->data[0] == '@') continue;
            // Registers are numbered from the frame's base, and the stack read must be the one of
            // `target`, not of the calling VM.
            table_set(V_TABLE(locals), li.name, target->stack[f.base + li.reg]);
        }
        table_set(tt, val_str(ss, "locals"), locals);
    } else {
        SQNativeClosure* c = V_NCLOSURE(f.closure);
        table_set(tt, val_str(ss, "func"), c->name.isNull() ? val_str(ss, "unknown") : c->name);
        table_set(tt, val_str(ss, "src"), val_str(ss, "NATIVE"));
        // Native code has no script lines, so -1 stands for the line. The empty locals table lets
        // callers walk both kinds of result the same way.
        table_set(tt, val_str(ss, "line"), Val::Int(-1));
        table_set(tt, val_str(ss, "locals"), Val::Obj(OT_TABLE, table_new(ss)));
    }
    return t;
}
SQInteger g_getstackinfos(SQVM* v) { return ret(v, stackInfos(v, v, toInt(arg(v, 1)))); }

// Makes the thread without running it. The function waits in threadFn until th_call() starts it,
// and the error handler is copied from the creator, so a later change there does not reach the new
// thread.
SQInteger g_newthread(SQVM* v) {
    SQVM* t = thread_new(v->ss, kDefaultStackSize);
    Val tv = Val::Obj(OT_THREAD, t);
    t->errorHandler = v->errorHandler;
    t->threadFn = arg(v, 1);
    return ret(v, tv);
}
// Sets a request and returns normally, since a native cannot stop the VM from inside its own call;
// the VM acts on the flag afterwards. Without an argument the value handed over is slot 0, the
// call's `this`.
SQInteger g_suspend(SQVM* v) {
    v->suspendRequest = true;
    v->suspendValue = nargs(v) > 1 ? arg(v, 1) : arg(v, 0);
    return 0;
}

// ---- numbers and bools ---------------------------------------------------------------
SQInteger n_tofloat(SQVM* v) {
    const Val& o = arg(v, 0);
    // A bool is read through its integer, giving 1.0 or 0.0. Integers above 16777216 can lose
    // their low bits here: 16777217 becomes 16777216.
    return ret(v, Val::Float(o._type == OT_FLOAT ? V_FLT(o) : (SQFloat)V_INT(o)));
}
SQInteger n_tointeger(SQVM* v) { return ret(v, Val::Int(toInt(arg(v, 0)))); }
SQInteger n_tostring(SQVM* v) {
    Val s;
    vm_tostring(v, arg(v, 0), s);
    return ret(v, s);
}
SQInteger n_tochar(SQVM* v) {
    // Just the low byte is kept, so 321 gives the same character as 65, "A". The explicit length
    // of 1 below makes 0 a string of one NUL byte, not an empty string.
    char c = (char)toInt(arg(v, 0));
    return ret(v, val_str(v->ss, &c, 1));
}
SQInteger o_weakref(SQVM* v) {
    Val o = arg(v, 0);
    // Values without a reference count have no lifetime to watch, so an integer's weakref() is the
    // integer itself.
    if (!ISREFCOUNTED(o._type)) return ret(v, o);
    return ret(v, Val::Obj(OT_WEAKREF, weakref_get(v->ss, o)));
}
SQInteger o_tostring(SQVM* v) {
    Val s;
    vm_tostring(v, arg(v, 0), s);
    return ret(v, s);
}

// ---- strings ---------------------------------------------------------------------------
SQString* self_str(SQVM* v) { return V_STR(arg(v, 0)); }
SQInteger s_len(SQVM* v) { return ret(v, Val::Int(self_str(v)->len)); }
// Decimal number at the start of the text (after blanks): digits with an optional
// fraction and exponent. Returns false when there are no digits.
bool parseDecimal(const char* s, double& out, bool* isFloat = nullptr) {
    const char* p = s;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') p++;
    {
        // plain integers of up to 15 digits are exact in a double: no strtod
        const char* q = p;
        bool neg = *q == '-';
        if (*q == '+' || *q == '-') q++;
        const char* d0 = q;
        int64_t n = 0;
        while (isdigit((unsigned char)*q) && q - d0 < 16) n = n * 10 + (*q++ - '0');
        // A '.', 'e' or 'E' after the digits sends the text to the full scan below, as it may
        // belong to the number. Other trailing text is ignored, so "12abc" gives 12 here. A 16th
        // digit also rules this path out.
        if (q > d0 && q - d0 < 16 && *q != '.' && *q != 'e' && *q != 'E' && !isdigit((unsigned char)*q)) {
            out = neg ? -(double)n : (double)n;
            if (isFloat) *isFloat = false;
            return true;
        }
    }
    // Only characters accepted by this grammar are collected, so strtod() cannot see forms it
    // would read itself, such as hexadecimal or "inf".
    std::string num;
    if (*p == '+' || *p == '-') num += *p++;
    bool digits = false;
    while (isdigit((unsigned char)*p)) { num += *p++; digits = true; }
    bool fl = false;
    // Digits may stand on either side of the point: "5." and ".5" both pass, while "." alone has
    // no digits and fails below. The point alone makes the number count as a float.
    if (*p == '.') {
        fl = true;
        num += *p++;
        while (isdigit((unsigned char)*p)) { num += *p++; digits = true; }
    }
    if (!digits) return false;
    if (*p == 'e' || *p == 'E') {
        // Looks ahead with a second pointer, because the exponent is part of the number only if a
        // digit follows it. "2e+3" gives 2000 as a float, while "2e" and "2e+" stop before the 'e'
        // and give the integer 2.
        const char* q = p + 1;
        if (*q == '+' || *q == '-') q++;
        if (isdigit((unsigned char)*q)) {
            fl = true;
            num += 'e';
            p++;
            if (*p == '+' || *p == '-') num += *p++;
            while (isdigit((unsigned char)*p)) num += *p++;
        }
    }
    // An exponent too large for a double gives infinity here, which clampInt() later turns into
    // the integer limit: "1e999" becomes 2147483647 through tointeger().
    out = strtod(num.c_str(), nullptr);
    // Reports how the number was written, not its value: "3.0" counts as a float and "3" does not.
    if (isFloat) *isFloat = fl;
    return true;
}
SQInteger clampInt(double d) {
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return (SQInteger)(-2147483647 - 1);
    return (SQInteger)d;
}
SQInteger s_tointeger(SQVM* v) {
    SQString* s = self_str(v);
    if (nargs(v) > 1) {
        int base = toInt(arg(v, 1));
        // Base 0 is let through because strtoll() then picks the base from the prefix: "0x1F"
        // gives 31 and "017" gives 15. Without a base argument the decimal parser is used, and
        // "0x1F" gives 0.
        if (base != 0 && (base < 2 || base > 36)) vm_raise_str(v, "invalid base");
        char* end;
        long long r = strtoll(s->data, &end, base);
        // strtoll() leaves `end` at the start when it found no number, the one way to tell this
        // from a text that means 0.
        if (end == s->data) vm_raise_str(v, "cannot convert the string");
        // strtoll() stops at the 64-bit limits, and the result is then narrowed to 32 bits by
        // clamping instead of wrapping: "99999999999" in base 10 gives 2147483647.
        if (r > 2147483647LL) r = 2147483647LL;
        if (r < -2147483648LL) r = -2147483648LL;
        return ret(v, Val::Int((SQInteger)r));
    }
    double d;
    if (!parseDecimal(s->data, d)) vm_raise_str(v, "cannot convert the string");
    return ret(v, Val::Int(clampInt(d)));
}
SQInteger s_tofloat(SQVM* v) {
    double d;
    bool fl;
    if (!parseDecimal(self_str(v)->data, d, &fl)) vm_raise_str(v, "cannot convert the string");
    // integer-looking text converts through the (clamped) integer
    return ret(v, Val::Float(fl ? (SQFloat)d : (SQFloat)clampInt(d)));
}
// start and end as slice() reads them: negative counts from the end.
void rangeFrom(SQVM* v, int firstArg, SQInteger len, SQInteger& s, SQInteger& e) {
    // firstArg is the slot that may hold the start, with the end in the slot after it. Left out,
    // they mean 0 and len, the whole range. The end is exclusive: on a length of 5, (-3, -1)
    // becomes 2 and 4 and selects two items.
    s = nargs(v) > firstArg ? toInt(arg(v, firstArg)) : 0;
    e = nargs(v) > firstArg + 1 ? toInt(arg(v, firstArg + 1)) : len;
    if (s < 0) s += len;
    if (e < 0) e += len;
    // The order of the bounds is tested after the negatives were resolved. Past both tests 0 <= s
    // <= e <= len holds, and the callers index without further checks. Equal bounds are allowed
    // and select nothing.
    if (s > e) vm_raise_str(v, "wrong indexes");
    if (s < 0 || e > len) vm_raise_str(v, "slice out of range");
}
bool sliceRange(SQVM* v, SQInteger len, SQInteger& s, SQInteger& e) {
    rangeFrom(v, 1, len, s, e);
    return true;
}
SQInteger s_slice(SQVM* v) {
    SQString* str = self_str(v);
    SQInteger s, e;
    sliceRange(v, str->len, s, e);
    return ret(v, val_str(v->ss, str->data + s, e - s));
}
SQInteger s_find(SQVM* v) {
    SQString* str = self_str(v);
    SQString* sub = V_STR(arg(v, 1));
    SQInteger start = nargs(v) > 2 ? toInt(arg(v, 2)) : 0;
    // A start equal to the length is refused too, so a search in an empty string gives null even
    // for an empty substring.
    if (start < 0 || start >= str->len) return ret(v, Val());
    // the search stops at a NUL byte in either string, as C string search does
    const char* hit = strstr(str->data + start, sub->data);
    if (!hit) return ret(v, Val());
    // The position counts from the start of the whole string, not from the start argument:
    // "abcabc".find("a", 1) gives 3.
    return ret(v, Val::Int((SQInteger)(hit - str->data)));
}
SQInteger s_case(SQVM* v, bool upper) {
    SQString* str = self_str(v);
    // Changes a copy, since string values are immutable in the language and the object may be
    // shared by other holders.
    std::string s(str->data, (size_t)str->len);
    SQInteger from, to;
    rangeFrom(v, 1, str->len, from, to);
    // Characters outside the range stay as they are, and the whole string is returned:
    // "hello".toupper(0, 1) gives "Hello". The cast to unsigned char is needed because toupper()
    // and tolower() are undefined for negative values other than EOF.
    for (SQInteger i = from; i < to; i++)
        s[(size_t)i] = upper ? (char)toupper((unsigned char)s[(size_t)i]) : (char)tolower((unsigned char)s[(size_t)i]);
    return retStr(v, s);
}
SQInteger s_tolower(SQVM* v) { return s_case(v, false); }
SQInteger s_toupper(SQVM* v) { return s_case(v, true); }

// ---- tables ----------------------------------------------------------------------------
SQInteger t_len(SQVM* v) { return ret(v, Val::Int((SQInteger)V_TABLE(arg(v, 0))->count)); }
SQInteger o_rawget(SQVM* v) {
    Val out;
    if (!vm_get(v, arg(v, 0), arg(v, 1), out, GF_RAW)) vm_raise_str(v, "the index doesn't exist");
    // If the slot holds a weak reference, realval() gives the script the object it refers to.
    return ret(v, realval(out));
}
SQInteger o_rawset(SQVM* v) {
    Val self = arg(v, 0), key = arg(v, 1), val = arg(v, 2);
    if (key._type == OT_NULL) vm_raise_str(v, "null key");
    // A missing key is handled by type. A table gains a new slot and a class goes through its
    // member list, but an instance has a fixed set of members, so there an unknown key raises an
    // error.
    if (self._type == OT_TABLE) vm_newslot(v, self, key, val, false, true);
    else if (self._type == OT_CLASS) class_newmember(v, V_CLASS(self), key, val, nullptr, false, true, true);
    else if (!vm_set(v, self, key, val, true)) raise_missing(v, key);
    return ret(v, self);
}
SQInteger t_rawdelete(SQVM* v) {
    Val self = arg(v, 0), key = arg(v, 1);
    Val* hit = table_find(V_TABLE(self), key);
    if (!hit) return ret(v, Val());
    // `hit` points into the table, so the value is copied out before the slot is removed. A key
    // that is not there gives null, not an error.
    Val old = *hit;
    table_remove(V_TABLE(self), key);
    return ret(v, old);
}
SQInteger o_rawin(SQVM* v) {
    Val out;
    return ret(v, Val::Bool(vm_get(v, arg(v, 0), arg(v, 1), out, GF_RAW)));
}
SQInteger t_clear(SQVM* v) {
    Val self = arg(v, 0);
    if (self._type == OT_TABLE) {
        SQTable* t = V_TABLE(self);
        SQTable* d = t->delegate;
        // The delegate survives clear(). The added reference keeps it alive across table_clear()
        // and then belongs to the restored field, so it must not be released here.
        if (d) obj_addref(d);
        table_clear(t);
        t->delegate = d;
    } else {
        V_ARRAY(self)->v.clear();
    }
    return ret(v, self);
}
SQInteger t_setdelegate(SQVM* v) {
    Val self = arg(v, 0), d = arg(v, 1);
    SQTable* nd = d._type == OT_TABLE ? V_TABLE(d) : nullptr;
    // Follows the chain of the new delegate looking for the table itself, since a ring would leave
    // this walk, and lookups that follow delegates, without an end. If b delegates to a,
    // a.setdelegate(b) visits b, then a, and raises. A null delegate skips the loop and removes
    // the current one.
    for (SQTable* t = nd; t; t = t->delegate)
        if (t == V_TABLE(self)) vm_raise_str(v, "delegate cycle");
    table_setdelegate(V_TABLE(self), nd);
    return ret(v, self);
}
SQInteger t_getdelegate(SQVM* v) {
    SQTable* d = V_TABLE(arg(v, 0))->delegate;
    return ret(v, d ? Val::Obj(OT_TABLE, d) : Val());
}
SQInteger t_filter(SQVM* v) {
    Val self = arg(v, 0), fn = arg(v, 1);
    Val out = Val::Obj(OT_TABLE, table_new(v->ss));
    SQTable* t = V_TABLE(self);
    // The entries are copied first, so the callback may add or remove slots without disturbing the
    // walk, and the held values outlive their removal from the table.
    std::vector<std::pair<Val, Val>> items;
    // table_next() gives the next used slot at or after the index, or a negative number at the
    // end, so each step restarts at s + 1.
    for (int s = table_next(t, 0); s >= 0; s = table_next(t, s + 1)) items.push_back({table_slot_key(t, s), table_slot_val(t, s)});
    Val root = v->ss->root;
    for (auto& kv : items) {
        // The plain SQObject array takes no references. The pairs in `items` keep the key and
        // value alive during the call. The callback gets them in that order, with the table as
        // `this`.
        SQObject a[2] = {kv.first, kv.second};
        Val r;
        vm_callv(v, fn, self, a, 2, &r);
        if (val_truthy(r)) table_set(V_TABLE(out), kv.first, kv.second);
    }
    return ret(v, out);
}
SQInteger t_map(SQVM* v) {
    Val self = arg(v, 0), fn = arg(v, 1);
    SQTable* t = V_TABLE(self);
    std::vector<std::pair<Val, Val>> items;
    // As in t_filter(), the callback works against a copy of the entries. Here weak references are
    // resolved before the copy is stored, so their targets stay alive until the map is finished.
    for (int s = table_next(t, 0); s >= 0; s = table_next(t, s + 1))
        items.push_back({table_slot_key(t, s), realval(table_slot_val(t, s))});
    SQArray* out = array_new(v->ss);
    Val ov = Val::Obj(OT_ARRAY, out);
    for (auto& kv : items) {
        SQObject a[2] = {kv.first, kv.second};
        Val r;
        vm_callv(v, fn, self, a, 2, &r);
        // The result is an array with one element per entry, in slot order. The keys are not kept,
        // so a callback that needs them must return them.
        out->v.push_back(std::move(r));
    }
    return ret(v, ov);
}
SQInteger t_keys(SQVM* v) {
    SQTable* t = V_TABLE(arg(v, 0));
    SQArray* a = array_new(v->ss);
    Val av = Val::Obj(OT_ARRAY, a);
    // keys() and values() walk the slots the same way, so their results match index by index as
    // long as the table is not changed in between.
    for (int s = table_next(t, 0); s >= 0; s = table_next(t, s + 1)) a->v.push_back(table_slot_key(t, s));
    return ret(v, av);
}
SQInteger t_values(SQVM* v) {
    SQTable* t = V_TABLE(arg(v, 0));
    SQArray* a = array_new(v->ss);
    Val av = Val::Obj(OT_ARRAY, a);
    for (int s = table_next(t, 0); s >= 0; s = table_next(t, s + 1)) a->v.push_back(realval(table_slot_val(t, s)));
    return ret(v, av);
}

// ---- arrays ----------------------------------------------------------------------------
ValArray& self_vec(SQVM* v) { return V_ARRAY(arg(v, 0))->v; }
SQInteger a_len(SQVM* v) { return ret(v, Val::Int((SQInteger)self_vec(v).size())); }
SQInteger a_append(SQVM* v) {
    self_vec(v).push_back(arg(v, 1));
    return ret(v, arg(v, 0));
}
SQInteger a_extend(SQVM* v) {
    // The other array is copied first because it may be the same one. With a.extend(a), inserting
    // straight from the vector would read iterators that the insertion itself invalidates.
    ValArray other = V_ARRAY(arg(v, 1))->v;
    auto& vec = self_vec(v);
    vec.insert(vec.end(), other.begin(), other.end());
    return ret(v, arg(v, 0));
}
SQInteger a_pop(SQVM* v) {
    auto& vec = self_vec(v);
    if (vec.empty()) vm_raise_str(v, "empty array");
    Val last = std::move(vec.back());
    vec.pop_back();
    return ret(v, last);
}
SQInteger a_top(SQVM* v) {
    auto& vec = self_vec(v);
    if (vec.empty()) vm_raise_str(v, "top() on a empty array");
    return ret(v, vec.back());
}
SQInteger a_insert(SQVM* v) {
    auto& vec = self_vec(v);
    SQInteger i = toInt(arg(v, 1));
    // An index equal to the size is valid and appends. In a_remove() the same index is an error,
    // as there is no element to take.
    if (i < 0 || (size_t)i > vec.size()) vm_raise_str(v, "index out of range");
    vec.insert(vec.begin() + i, arg(v, 2));
    return ret(v, arg(v, 0));
}
SQInteger a_remove(SQVM* v) {
    auto& vec = self_vec(v);
    SQInteger i = toInt(arg(v, 1));
    if (i < 0 || (size_t)i >= vec.size()) vm_raise_str(v, "idx out of range");
    // The result is taken before erase(), which moves the later elements down over this slot.
    Val old = realval(vec[(size_t)i]);
    vec.erase(vec.begin() + i);
    return ret(v, old);
}
SQInteger a_resize(SQVM* v) {
    auto& vec = self_vec(v);
    SQInteger n = toInt(arg(v, 1));
    if (n < 0) vm_raise_str(v, "resizing to negative length");
    if (n > 16 * 1024 * 1024) vm_raise_str(v, "array size too big");
    Val fill = nargs(v) > 2 ? arg(v, 2) : Val();
    if ((size_t)n < vec.size()) {
        // The cut elements move into `tail`, which is destroyed after the vector has reached its
        // new length. Releases they cause therefore happen when the array is consistent again, not
        // in the middle of the resize.
        std::vector<Val> tail(std::make_move_iterator(vec.begin() + n), std::make_move_iterator(vec.end()));
        vec.resize((size_t)n);
    } else {
        // New slots share the one fill value, null by default. Existing elements are not touched.
        vec.resize((size_t)n, fill);
    }
    return ret(v, arg(v, 0));
}
SQInteger a_reverse(SQVM* v) {
    auto& vec = self_vec(v);
    std::reverse(vec.begin(), vec.end());
    return ret(v, arg(v, 0));
}
SQInteger a_slice(SQVM* v) {
    auto& vec = self_vec(v);
    SQInteger s, e;
    sliceRange(v, (SQInteger)vec.size(), s, e);
    SQArray* a = array_new(v->ss);
    Val av = Val::Obj(OT_ARRAY, a);
    // The copy is shallow: both arrays refer to the same tables, strings or instances.
    a->v.assign(vec.begin() + s, vec.begin() + e);
    return ret(v, av);
}

// Heap sort over 0-based indices where node r has the children 2r and 2r+1,
// the order the language's own interpreter gives for ties and for
// comparators that are no consistent ordering (such as bools). It runs on a
// copy: a comparator that raises, or changes the array, leaves it as it was.
// The comparator's calls share one call area above the top: the function
// and `this` (the root table) stay in place, only the two arguments change.
struct ComparatorCall {
    SQVM* v;
    // Stack index of the function; `this` is at at + 1 and the arguments at at + 2 and at + 3. An
    // index stays valid when the stack is moved, which a pointer would not.
    int at;
    ComparatorCall(SQVM* vm, const Val& fn) : v(vm), at(vm->top) {
        // Room for the four slots of the call and eight to spare, asked for before the first
        // write.
        vm_checkstack(v, at + 4 + 8);
        v->stack[at] = fn;
        v->stack[at + 1] = v->ss->root;
        v->top = at + 2;
    }
    // Restores the caller's top on the normal way out and also when a raised error unwinds through
    // the sort.
    ~ComparatorCall() { vm_settop(v, at); }
    Val operator()(const Val& fn, const Val& x, const Val& y) {
        // Read again for each call, since the previous comparator may have made the stack grow and
        // move.
        Val* s = v->stack;
        if (s[at]._unVal.pRefCounted != fn._unVal.pRefCounted) s[at] = fn;  // a native callee may have moved them
        // A comparator can call setroottable(), so `this` is brought up to date before the next
        // call.
        if (s[at + 1]._unVal.pRefCounted != v->ss->root._unVal.pRefCounted) s[at + 1] = v->ss->root;
        s[at + 2] = x;
        s[at + 3] = y;
        v->top = at + 4;
        Val r;
        // The count of 3 covers `this` and the two compared values.
        vm_call(v, at, 3, &r, false);  // leaves the top at at + 4; the next call overwrites the arguments
        return r;
    }
};

void heapSort(SQVM* v, ValArray& a, const Val& fn, bool custom) {
    // Stays empty for the default order, which needs no call area on the stack.
    std::optional<ComparatorCall> call;
    if (custom) call.emplace(v, fn);
    auto compare = [&](const Val& x, const Val& y) -> SQInteger {
        if (!custom) return vm_compare(v, x, y);
        Val r = (*call)(fn, x, y);
        // Just the sign of a float matters. Converting it to an integer would turn 0.5 into 0 and
        // report a tie.
        if (r._type == OT_FLOAT) return V_FLT(r) > 0 ? 1 : V_FLT(r) < 0 ? -1 : 0;
        if (r._type != OT_INTEGER && r._type != OT_BOOL)
            vm_raise_str(v, "numeric value expected as return value of the compare function");
        // A bool result counts as 1 or 0, so a comparator written as a > b can say "greater" or
        // "not greater" but has no way to say "less".
        return V_INT(r);
    };
    // Sifts a[root] down the heap of the indices up to `bottom`.
    auto siftDown = [&](size_t root, size_t bottom) {
        while (root * 2 <= bottom) {
            size_t child = root * 2;
            // On a tie the right child is taken. The choice decides where equal elements end up,
            // so changing <= to < would change the visible order of a sort.
            if (child < bottom && compare(a[child], a[child + 1]) <= 0) child++;
            if (compare(a[root], a[child]) >= 0) return;
            // Node 0 is its own left child, as 2 * 0 is 0. An element compared with itself should
            // give 0 and return just above; a comparator that calls it less than itself gets here,
            // and without the error the loop would swap it with itself forever.
            if (child == root) vm_raise_str(v, "inconsistent compare function");
            std::swap<SQObject>(a[root], a[child]);  // the references change places, counts unchanged
            root = child;
        }
    };
    size_t n = a.size();
    if (n < 2) return;
    // Builds the heap from the last node that can have children down to node 0. With n = 5 it
    // visits 2, 1 and 0. Testing before the decrement lets the unsigned index stop after 0 without
    // wrapping.
    for (size_t i = n / 2 + 1; i-- > 0;) siftDown(i, n - 1);
    // Moves the largest element behind the shrinking heap and repairs what is left. From 3, 1, 2
    // the build gives 3, 2, 1; the first round yields 2, 1 with 3 in place, the second 1, 2, 3.
    for (size_t i = n - 1; i >= 1; i--) {
        std::swap<SQObject>(a[0], a[i]);
        siftDown(0, i - 1);
    }
}
// True when the default order is a total order under which equal elements
// cannot be told apart (all integers, or all strings): every correct sort then
// gives the heap sort's result.
bool tiesAreIdentical(const ValArray& a) {
    if (a.empty()) return true;
    const SQObjectType type = a[0]._type;
    // Floats are left out: 0.0 and -0.0 compare equal but differ, and NaN has no place in an
    // order. A mix of number types could tie 1 with 1.0, which a script can tell apart.
    if (type != OT_INTEGER && type != OT_STRING) return false;
    for (const Val& x : a)
        if (x._type != type) return false;
    return true;
}
SQInteger a_sort(SQVM* v) {
    Val self = arg(v, 0);
    Val fn = nargs(v) > 1 ? arg(v, 1) : Val();
    ValArray copy = V_ARRAY(self)->v;
    if (fn.isNull() && tiesAreIdentical(copy)) {
        // Integers are compared directly, without the general comparison that the strings need.
        if (!copy.empty() && copy[0]._type == OT_INTEGER)
            std::sort(copy.begin(), copy.end(), [](const Val& x, const Val& y) { return V_INT(x) < V_INT(y); });
        else
            std::sort(copy.begin(), copy.end(), [v](const Val& x, const Val& y) { return vm_compare(v, x, y) < 0; });
    } else {
        heapSort(v, copy, fn, !fn.isNull());
    }
    // The array changes in this one step, after the sort has succeeded. Its former contents are
    // released when `copy` goes out of scope, by which time the sorted elements are in place.
    V_ARRAY(self)->v.swap(copy);
    return ret(v, self);
}
// map and apply pass as many of (value, index, array) as the callback takes.
int callbackArity(SQVM* v, const Val& fn) {
    // A native function has no proto to read a parameter count from, so it gets just the value.
    if (fn._type != OT_CLOSURE) return 1;
    SQFunctionProto* p = V_CLOSURE(fn)->proto;
    // nparams includes `this`: function(v, i) has 3, so two arguments are passed. The limit of 3
    // matches the size of the argument arrays in a_map() and a_apply().
    int n = p->nparams - 1;
    if (n < 1 || n > 3) vm_raise_str(v, "attempt to call 'array'");
    return n;
}
SQInteger a_map(SQVM* v) {
    Val self = arg(v, 0), fn = arg(v, 1);
    int n = callbackArity(v, fn);
    // The loop runs over a copy, so elements that the callback adds to or removes from the array
    // do not affect the result.
    ValArray src = V_ARRAY(self)->v;
    for (Val& x : src) x = realval(x);
    SQArray* out = array_new(v->ss);
    Val ov = Val::Obj(OT_ARRAY, out);
    for (size_t i = 0; i < src.size(); i++) {
        Val idx = Val::Int((SQInteger)i);
        SQObject a[3] = {src[i], idx, self};
        Val r;
        vm_callv(v, fn, self, a, n, &r);
        out->v.push_back(std::move(r));
    }
    return ret(v, ov);
}
SQInteger a_apply(SQVM* v) {
    Val self = arg(v, 0), fn = arg(v, 1);
    int n = callbackArity(v, fn);
    auto& vec = V_ARRAY(self)->v;
    // Works on the live array, unlike map(). The size is read again each round because the
    // callback may change it: appended elements are visited too, and a shortened array ends the
    // loop early.
    for (size_t i = 0; i < V_ARRAY(self)->v.size(); i++) {
        Val x = realval(vec[i]), r;
        Val idx = Val::Int((SQInteger)i);
        SQObject a[3] = {x, idx, self};
        vm_callv(v, fn, self, a, n, &r);
        // The callback may have removed this very slot. Its result is then dropped instead of
        // being written past the end.
        if (i < V_ARRAY(self)->v.size()) V_ARRAY(self)->v[i] = std::move(r);
    }
    return ret(v, self);
}
SQInteger a_reduce(SQVM* v) {
    Val self = arg(v, 0), fn = arg(v, 1);
    ValArray src = V_ARRAY(self)->v;
    size_t i = 0;
    Val acc;
    // The number of arguments decides, not the value, so an explicit null counts as a start value.
    if (nargs(v) > 2) acc = arg(v, 2);
    else {
        // Without a start value the first element takes that role: an empty array gives null, and
        // a single element is returned without a call. Summing 1, 2, 3 starts at 1 and makes two
        // calls, giving 3 and then 6.
        if (src.empty()) return ret(v, Val());
        acc = src[0];
        i = 1;
    }
    for (; i < src.size(); i++) {
        SQObject a[2] = {acc, src[i]};
        Val r;
        vm_callv(v, fn, self, a, 2, &r);
        acc = std::move(r);
    }
    return ret(v, acc);
}
SQInteger a_filter(SQVM* v) {
    Val self = arg(v, 0), fn = arg(v, 1);
    ValArray src = V_ARRAY(self)->v;
    for (Val& x : src) x = realval(x);
    SQArray* out = array_new(v->ss);
    Val ov = Val::Obj(OT_ARRAY, out);
    for (size_t i = 0; i < src.size(); i++) {
        Val idx = Val::Int((SQInteger)i);
        // The callback gets the index before the value, the reverse of map() and apply(), and both
        // are passed whatever number of parameters it declares.
        SQObject a[2] = {idx, src[i]};
        Val r;
        vm_callv(v, fn, self, a, 2, &r);
        if (val_truthy(r)) out->v.push_back(src[i]);
    }
    return ret(v, ov);
}
SQInteger a_find(SQVM* v) {
    auto& vec = self_vec(v);
    const Val& x = arg(v, 1);
    for (size_t i = 0; i < vec.size(); i++)
        if (vm_equal(realval(vec[i]), x)) return ret(v, Val::Int((SQInteger)i));
    return ret(v, Val());
}

// ---- functions -----------------------------------------------------------------------
SQInteger callWith(SQVM* v, const Val& fn, const std::vector<Val>& args, bool raise) {
    int at = v->top;
    vm_checkstack(v, at + (int)args.size() + 8);
    v->stack[at] = fn;
    for (size_t i = 0; i < args.size(); i++) v->stack[at + 1 + (int)i] = args[i];
    v->top = at + 1 + (int)args.size();
    Val r;
    vm_call(v, at, (int)args.size(), &r, raise);
    vm_settop(v, at);
    return ret(v, r);
}
SQInteger f_call(SQVM* v, bool raise) {
    Val fn = arg(v, 0);
    std::vector<Val> args;
    // Slot 0 is the function on which call() was used, so slot 1 supplies its `this`: f.call(env,
    // 5) runs f with `this` = env and one argument.
    for (int i = 1; i < nargs(v); i++) args.push_back(arg(v, i));
    if (args.empty()) vm_raisef(v, "wrong number of parameters (0 passed, %d required)",
                                fn._type == OT_CLOSURE ? V_CLOSURE(fn)->proto->nparams : 1);
    return callWith(v, fn, args, raise);
}
SQInteger f_callr(SQVM* v) { return f_call(v, true); }
SQInteger f_pcall(SQVM* v) { return f_call(v, false); }
SQInteger f_acall(SQVM* v, bool raise) {
    Val fn = arg(v, 0);
    const ValArray& argv = V_ARRAY(arg(v, 1))->v;
    // The arguments are copied out of the array, since the called function may change that array
    // while it runs.
    std::vector<Val> args(argv.begin(), argv.end());
    if (args.empty()) vm_raisef(v, "wrong number of parameters (0 passed, %d required)",
                                fn._type == OT_CLOSURE ? V_CLOSURE(fn)->proto->nparams : 1);
    return callWith(v, fn, args, raise);
}
SQInteger f_acallr(SQVM* v) { return f_acall(v, true); }
SQInteger f_pacall(SQVM* v) { return f_acall(v, false); }
SQInteger f_bindenv(SQVM* v) {
    vm_push(v, arg(v, 0));
    vm_push(v, arg(v, 1));
    // With the function and the new environment pushed in this order, -2 names the function. A
    // failure reported by the API is passed on as a script error.
    if (SQ_FAILED(sq_bindenv(v, -2))) throw ScriptError{};
    return 1;
}
SQInteger f_setroot(SQVM* v) {
    Val fn = arg(v, 0);
    if (fn._type == OT_CLOSURE) V_CLOSURE(fn)->root = arg(v, 1);
    else V_NCLOSURE(fn)->root = arg(v, 1);
    return ret(v, fn);
}
SQInteger f_getroot(SQVM* v) {
    Val fn = arg(v, 0);
    const Val& r = fn._type == OT_CLOSURE ? V_CLOSURE(fn)->root : V_NCLOSURE(fn)->root;
    // A null root means the function has none of its own, and the shared root table is reported
    // instead.
    return ret(v, r.isNull() ? v->ss->root : r);
}
SQInteger f_getinfos(SQVM* v) {
    Val fn = arg(v, 0);
    SQShared* ss = v->ss;
    Val t = Val::Obj(OT_TABLE, table_new(ss));
    SQTable* tt = V_TABLE(t);
    if (fn._type == OT_CLOSURE) {
        SQFunctionProto* p = V_CLOSURE(fn)->proto;
        table_set(tt, val_str(ss, "native"), Val::Bool(false));
        table_set(tt, val_str(ss, "name"), p->name);
        table_set(tt, val_str(ss, "src"), p->source);
        SQArray* params = array_new(ss);
        Val pv = Val::Obj(OT_ARRAY, params);
        // Parameters take the first registers, with `this` in register 0. Registers are reused by
        // later locals, so startpc == 0 is needed to pick the parameter's name and not that of a
        // later variable.
        for (int i = 0; i < p->nparams; i++) {
            for (const LocalInfo& li : p->locals)
                if (li.reg == i && li.startpc == 0) { params->v.push_back(li.name); break; }
        }
        // A function with variable arguments lists two names more than it has fixed parameters.
        if (p->varargs) {
            params->v.push_back(val_str(ss, "vargv"));
            params->v.push_back(val_str(ss, "..."));
        }
        table_set(tt, val_str(ss, "parameters"), pv);
        table_set(tt, val_str(ss, "varargs"), Val::Int(p->varargs ? 1 : 0));
        SQArray* defs = array_new(ss);
        Val dv = Val::Obj(OT_ARRAY, defs);
        defs->v.assign(V_CLOSURE(fn)->defaults.data(), V_CLOSURE(fn)->defaults.data() + V_CLOSURE(fn)->defaults.size());
        table_set(tt, val_str(ss, "defparams"), dv);
    } else {
        SQNativeClosure* c = V_NCLOSURE(fn);
        table_set(tt, val_str(ss, "native"), Val::Bool(true));
        table_set(tt, val_str(ss, "name"), c->name);
        table_set(tt, val_str(ss, "paramscheck"), Val::Int(c->nparamscheck));
        SQArray* tm = array_new(ss);
        Val tv = Val::Obj(OT_ARRAY, tm);
        // The bit sets are shown as signed integers, so the mask for "." with its 32 bits set
        // appears as -1.
        for (uint32_t m : c->typecheck) tm->v.push_back(Val::Int((SQInteger)m));
        table_set(tt, val_str(ss, "typecheck"), tv);
    }
    return ret(v, t);
}

// ---- classes and instances -----------------------------------------------------------
SQInteger c_instance(SQVM* v) { return ret(v, Val::Obj(OT_INSTANCE, instance_new(v, V_CLASS(arg(v, 0))))); }
SQInteger c_getattributes(SQVM* v) {
    // The API takes the key from the top of the stack. Index 1 is the first slot of this call's
    // frame, the class itself.
    vm_push(v, arg(v, 1));
    if (SQ_FAILED(sq_getattributes(v, 1))) throw ScriptError{};
    return 1;
}
SQInteger c_setattributes(SQVM* v) {
    // The order matters: the key goes below the new attributes.
    vm_push(v, arg(v, 1));
    vm_push(v, arg(v, 2));
    if (SQ_FAILED(sq_setattributes(v, 1))) throw ScriptError{};
    return 1;
}
SQInteger c_newmember(SQVM* v, bool raw) {
    Val self = arg(v, 0), key = arg(v, 1), val = arg(v, 2);
    Val attrs = nargs(v) > 3 ? arg(v, 3) : Val();
    bool st = nargs(v) > 4 ? val_truthy(arg(v, 4)) : false;
    // Null attributes are passed as no attributes, so passing null explicitly is the same as
    // leaving them out, and a script can still reach the static flag that follows them.
    class_newmember(v, V_CLASS(self), key, val, attrs.isNull() ? nullptr : &attrs, st, raw);
    return ret(v, self);
}
SQInteger c_newmemberf(SQVM* v) { return c_newmember(v, false); }
SQInteger c_rawnewmember(SQVM* v) { return c_newmember(v, true); }
SQInteger c_getbase(SQVM* v) {
    SQClass* b = V_CLASS(arg(v, 0))->base;
    return ret(v, b ? Val::Obj(OT_CLASS, b) : Val());
}
SQInteger i_getclass(SQVM* v) { return ret(v, Val::Obj(OT_CLASS, V_INST(arg(v, 0))->cls)); }

// ---- generators, threads, weak references ----------------------------------------------
SQInteger g_getstatus(SQVM* v) {
    SQGenerator* g = V_GEN(arg(v, 0));
    const char* s = g->state == SQGenerator::DEAD ? "dead" : g->state == SQGenerator::RUNNING ? "running" : "suspended";
    return ret(v, val_str(v->ss, s));
}
SQInteger th_call(SQVM* v) {
    SQVM* t = V_THREAD(arg(v, 0));
    // A thread that is running or suspended already has frames of its own. Starting its function
    // again is refused; a suspended one continues through wakeup().
    if (t->state != SQ_VMSTATE_IDLE) vm_raise_str(v, "cannot call a thread that is not idle");
    if (t->threadFn.isNull()) vm_raise_str(v, "the thread has no function");
    std::vector<Val> args;
    args.push_back(t->threadFn);
    // The thread's function runs with the root table as `this`, and the caller's arguments follow
    // it.
    args.push_back(v->ss->root);
    for (int i = 1; i < nargs(v); i++) args.push_back(arg(v, i));
    // Holds a reference to the thread for the whole run, independent of the stack slot it came
    // from.
    Val keep = arg(v, 0), r;
    thread_resume(v, t, (int)args.size(), args.data(), r);
    return ret(v, r);
}
SQInteger th_wakeup(SQVM* v) {
    SQVM* t = V_THREAD(arg(v, 0));
    if (t->state != SQ_VMSTATE_SUSPENDED) vm_raisef(v, "cannot wakeup a %s thread", t->state == SQ_VMSTATE_IDLE ? "idle" : "running");
    Val keep = arg(v, 0), r;
    Val val = nargs(v) > 1 ? arg(v, 1) : Val();
    // The count tells a wakeup without a value from one that passes null: 0 in the first case, 1
    // in the second.
    thread_resume(v, t, nargs(v) > 1 ? 1 : 0, &val, r);
    return ret(v, r);
}
SQInteger th_wakeupthrow(SQVM* v) {
    SQVM* t = V_THREAD(arg(v, 0));
    if (t->state != SQ_VMSTATE_SUSPENDED) vm_raisef(v, "cannot wakeup a %s thread", t->state == SQ_VMSTATE_IDLE ? "idle" : "running");
    Val keep = arg(v, 0), r;
    Val val = arg(v, 1);
    // By default an error that the thread does not catch also reaches the caller. The thrown value
    // itself is required, which the -2 in kThread ensures.
    bool propagate = nargs(v) > 2 ? val_truthy(arg(v, 2)) : true;
    thread_resume(v, t, 1, &val, r, true, propagate);
    return ret(v, r);
}
SQInteger th_getstatus(SQVM* v) {
    SQVM* t = V_THREAD(arg(v, 0));
    // The names are indexed directly by state, so that table must follow the numbering of the
    // SQ_VMSTATE values.
    return ret(v, v->ss->threadStates[t->state]);
}
SQInteger th_getstackinfos(SQVM* v) {
    SQVM* t = V_THREAD(arg(v, 0));
    return ret(v, stackInfos(v, t, toInt(arg(v, 1))));
}
SQInteger w_ref(SQVM* v) { return ret(v, V_WEAK(arg(v, 0))->target); }

struct Reg {
    const char* name;
    SQFUNCTION f;
    // Number of slots the call must fill, `this` included. A negative number is a minimum: -2 asks
    // for `this` and at least one argument and allows more.
    int nparams;
    // One group of letters per slot, starting with `this`; compile_typemask() reads it. Null
    // leaves the types unchecked, and the native must then cope with what it gets.
    const char* mask;
};

void registerAll(SQVM* v, SQTable* t, const Reg* regs) {
    // An entry with a null name ends the list, so each list needs one as its last row.
    for (const Reg* r = regs; r->name; r++) {
        SQNativeClosure* c = native_new(v->ss, r->f, r->name, r->nparams, r->mask);
        table_set(t, val_str(v->ss, r->name), Val::Obj(OT_NATIVECLOSURE, c));
    }
}

// The natives read their arguments without further tests where the mask vouches for the type.
// compilestring(), for example, treats slot 1 as a string because of the first 's' in ".ss".
// Loosening a mask means adding a check to the function.
const Reg kGlobals[] = {
    {"print", g_print, 2, nullptr},
    {"error", g_error, 2, nullptr},
    {"assert", g_assert, -2, nullptr},
    {"array", g_array, -2, ".n"},
    {"type", g_type, 2, nullptr},
    {"getroottable", g_getroottable, 1, nullptr},
    {"setroottable", g_setroottable, 2, nullptr},
    {"getconsttable", g_getconsttable, 1, nullptr},
    {"setconsttable", g_setconsttable, 2, nullptr},
    {"compilestring", g_compilestring, -2, ".ss"},
    {"collectgarbage", g_collectgarbage, 1, nullptr},
    {"resurrectunreachable", g_resurrectunreachable, 1, nullptr},
    {"seterrorhandler", g_seterrorhandler, 2, ".c|o"},
    {"geterrorhandler", g_geterrorhandler, 1, nullptr},
    {"setdebughook", g_setdebughook, 2, ".c|o"},
    {"enabledebuginfo", g_enabledebuginfo, 2, nullptr},
    {"callee", g_callee, 1, nullptr},
    {"getstackinfos", g_getstackinfos, 2, ".n"},
    {"newthread", g_newthread, 2, ".c"},
    {"suspend", g_suspend, -1, nullptr},
    {"dummy", g_dummy, -1, nullptr},
    {nullptr, nullptr, 0, nullptr}};

// Also used for floats. The mask must accept both number types, and the functions look at the
// value's type themselves.
const Reg kNumber[] = {{"tofloat", n_tofloat, 1, "n|b"},     {"tointeger", n_tointeger, 1, "n|b"},
                       {"tostring", n_tostring, 1, "n|b"},   {"tochar", n_tochar, 1, "n|b"},
                       {"weakref", o_weakref, 1, "n|b"},     {nullptr, nullptr, 0, nullptr}};
const Reg kBool[] = {{"tofloat", n_tofloat, 1, "b"},   {"tointeger", n_tointeger, 1, "b"},
                     {"tochar", n_tochar, 1, "b"},
                     {"tostring", n_tostring, 1, "b"}, {"weakref", o_weakref, 1, "b"},
                     {nullptr, nullptr, 0, nullptr}};
// Masks may name more slots than a call fills: slice() accepts no arguments, but those that are
// passed must be numbers.
const Reg kString[] = {{"len", s_len, 1, "s"},           {"tointeger", s_tointeger, -1, "sn"},
                       {"tofloat", s_tofloat, 1, "s"},   {"tostring", o_tostring, 1, "s"},
                       {"slice", s_slice, -1, "snn"},        {"find", s_find, -2, "ssn"},
                       {"tolower", s_tolower, -1, "snn"},   {"toupper", s_toupper, -1, "snn"},
                       {"weakref", o_weakref, 1, "s"},   {nullptr, nullptr, 0, nullptr}};
// A mask of just "t" checks `this` and leaves the key and value free, as keys of many types are
// allowed.
const Reg kTable[] = {{"len", t_len, 1, "t"},
                      {"rawget", o_rawget, 2, "t"},
                      {"rawset", o_rawset, 3, "t"},
                      {"rawdelete", t_rawdelete, 2, "t"},
                      {"rawin", o_rawin, 2, "t"},
                      {"weakref", o_weakref, 1, "t"},
                      {"tostring", o_tostring, 1, "t"},
                      {"clear", t_clear, 1, "t"},
                      {"setdelegate", t_setdelegate, 2, "tt|o"},
                      {"getdelegate", t_getdelegate, 1, "t"},
                      {"filter", t_filter, 2, "tc"},
                      {"keys", t_keys, 1, "t"},
                      {"map", t_map, 2, "tc"},
                      {"values", t_values, 1, "t"},
                      {nullptr, nullptr, 0, nullptr}};
// append and push are one function under two names, and clear is shared with tables, which is why
// t_clear() looks at the type of its object.
const Reg kArray[] = {{"len", a_len, 1, "a"},
                      {"append", a_append, 2, "a"},
                      {"push", a_append, 2, "a"},
                      {"extend", a_extend, 2, "aa"},
                      {"pop", a_pop, 1, "a"},
                      {"top", a_top, 1, "a"},
                      {"insert", a_insert, 3, "an"},
                      {"remove", a_remove, 2, "an"},
                      {"resize", a_resize, -2, "an"},
                      {"sort", a_sort, -1, "ac"},
                      {"reverse", a_reverse, 1, "a"},
                      {"slice", a_slice, -1, "ann"},
                      {"weakref", o_weakref, 1, "a"},
                      {"tostring", o_tostring, 1, "a"},
                      {"clear", t_clear, 1, "a"},
                      {"map", a_map, 2, "ac"},
                      {"apply", a_apply, 2, "ac"},
                      {"reduce", a_reduce, -2, "ac"},
                      {"filter", a_filter, 2, "ac"},
                      {"find", a_find, 2, "a."},
                      {nullptr, nullptr, 0, nullptr}};
// call and pcall ask for nothing beyond the function itself, so the missing `this` is reported by
// f_call() with the number of parameters required. The 'a' in the acall masks guarantees the array
// that f_acall() reads.
const Reg kFunction[] = {{"call", f_callr, -1, "c"},
                         {"pcall", f_pcall, -1, "c"},
                         {"acall", f_acallr, 2, "ca"},
                         {"pacall", f_pacall, 2, "ca"},
                         {"weakref", o_weakref, 1, "c"},
                         {"tostring", o_tostring, 1, "c"},
                         {"setroot", f_setroot, 2, "ct"},
                         {"getroot", f_getroot, 1, "c"},
                         {"bindenv", f_bindenv, 2, "c x|y|t"},
                         {"getinfos", f_getinfos, 1, "c"},
                         {nullptr, nullptr, 0, nullptr}};
// newmember needs the class, key and value, hence -3. Attributes and the static flag are optional
// and not type checked.
const Reg kClass[] = {{"instance", c_instance, 1, "y"},
                      {"getbase", c_getbase, 1, "y"},
                      {"getattributes", c_getattributes, 2, "y."},
                      {"setattributes", c_setattributes, 3, "y.."},
                      {"rawin", o_rawin, 2, "y"},
                      {"weakref", o_weakref, 1, "y"},
                      {"tostring", o_tostring, 1, "y"},
                      {"rawget", o_rawget, 2, "y"},
                      {"rawset", o_rawset, 3, "y"},
                      {"newmember", c_newmemberf, -3, "y"},
                      {"rawnewmember", c_rawnewmember, -3, "y"},
                      {nullptr, nullptr, 0, nullptr}};
const Reg kInstance[] = {{"getclass", i_getclass, 1, "x"},   {"rawin", o_rawin, 2, "x"},
                         {"weakref", o_weakref, 1, "x"}, {"tostring", o_tostring, 1, "x"},
                         {"rawget", o_rawget, 2, "x"},       {"rawset", o_rawset, 3, "x"},
                         {nullptr, nullptr, 0, nullptr}};
const Reg kGenerator[] = {{"getstatus", g_getstatus, 1, "g"},
                          {"weakref", o_weakref, 1, "g"},
                          {"tostring", o_tostring, 1, "g"},
                          {nullptr, nullptr, 0, nullptr}};
const Reg kThread[] = {{"call", th_call, -1, "v"},
                       {"wakeup", th_wakeup, -1, "v"},
                       {"wakeupthrow", th_wakeupthrow, -2, "v"},
                       {"getstatus", th_getstatus, 1, "v"},
                       {"weakref", o_weakref, 1, "v"},
                       {"tostring", o_tostring, 1, "v"},
                       {"getstackinfos", th_getstackinfos, 2, "vn"},
                       {nullptr, nullptr, 0, nullptr}};
const Reg kWeakRef[] = {{"ref", w_ref, 1, "r"},
                        {"weakref", o_weakref, 1, "r"},
                        {"tostring", o_tostring, 1, "r"},
                        {nullptr, nullptr, 0, nullptr}};

}  // namespace

// Turns a mask into one set of type bits per slot. For ".c|o" the '.' adds a full set, 'c' adds a
// second with both function types, and the '|' makes 'o' join that one: two slots, the second
// taking a function or null. An unknown letter stops the work and gives false, with the sets read
// so far left in `out`.
bool compile_typemask(const char* mask, std::vector<uint32_t>& out) {
    out.clear();
    uint32_t cur = 0;
    bool pending = false;
    for (const char* p = mask; *p; p++) {
        uint32_t bit = 0;
        switch (*p) {
        // Blanks only separate groups for the reader. The continue belongs to the loop around the
        // switch, so nothing is added for them.
        case ' ': continue;
        case '|': pending = true; continue;
        case 'o': bit = _RT_NULL; break;
        case 'i': bit = _RT_INTEGER; break;
        case 'f': bit = _RT_FLOAT; break;
        case 'n': bit = _RT_INTEGER | _RT_FLOAT; break;
        case 's': bit = _RT_STRING; break;
        case 't': bit = _RT_TABLE; break;
        case 'a': bit = _RT_ARRAY; break;
        case 'u': bit = _RT_USERDATA; break;
        case 'c': bit = _RT_CLOSURE | _RT_NATIVECLOSURE; break;
        case 'g': bit = _RT_GENERATOR; break;
        case 'p': bit = _RT_USERPOINTER; break;
        case 'v': bit = _RT_THREAD; break;
        case 'x': bit = _RT_INSTANCE; break;
        case 'y': bit = _RT_CLASS; break;
        case 'b': bit = _RT_BOOL; break;
        case 'r': bit = _RT_WEAKREF; break;
        case '.': bit = 0xFFFFFFFFu; break;
        default: return false;
        }
        if (pending && !out.empty()) {
            // Widens the previous slot's set instead of starting a new slot, then clears the flag
            // so that the next letter begins its own.
            out.back() |= bit;
            pending = false;
        } else {
            out.push_back(bit);
        }
        (void)cur;
    }
    return true;
}

SQNativeClosure* native_new(SQShared* ss, SQFUNCTION f, const char* name, int nparams, const char* typemask) {
    SQNativeClosure* c = new SQNativeClosure();
    c->shared = ss;
    c->f = f;
    c->nparamscheck = nparams;
    // A function without a name keeps a null here, and stackInfos() reports it as "unknown".
    if (name) c->name = val_str(ss, name);
    // Without a mask the list stays empty.
    if (typemask) compile_typemask(typemask, c->typecheck);
    // Done last, when the fields are filled in, so the collector gets to know a complete object.
    gc_track(ss, c);
    return c;
}

// Fills the root table and the per-type delegates of the shared state. The root table must exist
// by then, as it is used without a test.
void baselib_register(SQVM* v) {
    SQShared* ss = v->ss;
    registerAll(v, V_TABLE(ss->root), kGlobals);
    table_set(V_TABLE(ss->root), val_str(ss, "_version_"), val_str(ss, SQUIRREL_VERSION));
    table_set(V_TABLE(ss->root), val_str(ss, "_versionnumber_"), Val::Int(SQUIRREL_VERSION_NUMBER));
    table_set(V_TABLE(ss->root), val_str(ss, "_charsize_"), Val::Int(1));
    table_set(V_TABLE(ss->root), val_str(ss, "_intsize_"), Val::Int(4));
    table_set(V_TABLE(ss->root), val_str(ss, "_floatsize_"), Val::Int(4));
    auto make = [&](SQObjectType t, const Reg* regs) {
        // A new table for each call, so integers and floats get separate delegates with the same
        // methods, and a change to one does not show in the other.
        Val d = Val::Obj(OT_TABLE, table_new(ss));
        registerAll(v, V_TABLE(d), regs);
        ss->delegates[typeIndex(t)] = d;
    };
    make(OT_INTEGER, kNumber);
    make(OT_FLOAT, kNumber);
    make(OT_BOOL, kBool);
    make(OT_STRING, kString);
    make(OT_TABLE, kTable);
    make(OT_ARRAY, kArray);
    make(OT_CLOSURE, kFunction);
    // Script and native functions share one table, so a method added for one works for the other.
    // The line must follow the make() for closures, whose entry it copies.
    ss->delegates[typeIndex(OT_NATIVECLOSURE)] = ss->delegates[typeIndex(OT_CLOSURE)];
    make(OT_CLASS, kClass);
    make(OT_INSTANCE, kInstance);
    make(OT_GENERATOR, kGenerator);
    make(OT_THREAD, kThread);
    make(OT_WEAKREF, kWeakRef);
}
