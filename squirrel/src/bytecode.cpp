// Compiled-function serialisation (sq_writeclosure / sq_readclosure): the
// byte layout described in BYTECODE.md beside this file. Every function read
// or written passes the verifier (verify.h) first.
#include "bytecode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "calls.h"
#include "gc.h"
#include "ops.h"
#include "verify.h"

namespace {

// ---- format -------------------------------------------------------------------------
constexpr char kMagic[4] = {'S', 'Q', 'B', 'C'};
// Reader::header accepts exactly this number, so a change to the layout needs a new value here and
// makes files written before it unreadable.
constexpr uint16_t kVersion = 1;

// Limits of the reader beside the verifier's (verify.h); every count is also bounded by the bytes the stream delivers,
// since storage grows only as elements arrive.
constexpr uint32_t kMaxString = 1u << 26;
constexpr uint32_t kMaxLocals = 1u << 20;
// Bounds both the entries of one table constant and the constant declarations that follow the
// function tree.
constexpr uint32_t kMaxTable = 1u << 20;

// The position of each tag is the byte stored in the file (T_NULL is 0, T_TABLE is 6), so
// reordering them changes the format. Booleans have no payload; the tag is the value.
enum ValTag : uint8_t { T_NULL, T_FALSE, T_TRUE, T_INT, T_FLOAT, T_STRING, T_TABLE };

// Fingerprint of the instruction set: files from a build whose opcodes differ
// in number or order are refused rather than misread.
uint32_t opsetHash() {
// Each opcode name becomes a literal with a trailing comma, and the compiler joins them into one
// string. The comma keeps names apart: without it, AB followed by C would hash the same as A
// followed by BC.
#define X(n) #n ","
    static const char names[] = SQ_OPCODES(X);
#undef X
    // 32-bit FNV-1a: xor the byte in, then multiply. The product is meant to wrap, which is well
    // defined for unsigned arithmetic.
    uint32_t h = 2166136261u;
    for (const char* s = names; *s; ++s) h = (h ^ (uint8_t)*s) * 16777619u;
    return h;
}

// Carries a message out of any depth of Writer or Reader. bytecode_write and bytecode_read catch
// it and turn it into `err`, so it does not travel further as an exception.
struct Fail {
    std::string msg;
};
[[noreturn]] void fail(std::string msg) { throw Fail{std::move(msg)}; }


// ---- writer ---------------------------------------------------------------------------
class Writer {
public:
    // Keeps a reference to the caller's string, which must outlive the writer. Bytes are appended
    // as they are produced, so a failure midway leaves a partial result in it.
    explicit Writer(std::string& out) : out_(out) {}
    void u8(uint8_t v) { out_.push_back((char)v); }
    // Low byte first whatever the host's byte order: 0x1234 is stored as 34 12. u32 builds on
    // this, low half first.
    void u16(uint16_t v) { u8((uint8_t)v); u8((uint8_t)(v >> 8)); }
    void u32(uint32_t v) { u16((uint16_t)v); u16((uint16_t)(v >> 16)); }
    void bytes(const char* s, size_t n) { out_.append(s, n); }

    // Writes a tag and then its payload, recursing for the keys and values of a table. The payload
    // must match what Reader::value consumes for that tag, since nothing in the stream marks where
    // a value ends.
    void value(const Val& v) {
        switch (v._type) {
        case OT_NULL: u8(T_NULL); return;
        case OT_BOOL: u8(V_INT(v) ? T_TRUE : T_FALSE); return;
        case OT_INTEGER: u8(T_INT); u32((uint32_t)V_INT(v)); return;
        case OT_FLOAT: {
            uint32_t bits;
            SQFloat f = V_FLT(v);
            // Copies the bit pattern instead of converting the number, so negative zero and NaN
            // payloads are kept.
            memcpy(&bits, &f, 4);
            u8(T_FLOAT);
            u32(bits);
            return;
        }
        case OT_STRING:
            u8(T_STRING);
            // The length goes first and no terminator is written, so strings may contain zero
            // bytes.
            u32((uint32_t)V_STR(v)->len);
            bytes(V_STR(v)->data, (size_t)V_STR(v)->len);
            return;
        case OT_TABLE: {
            SQTable* t = V_TABLE(v);
            u8(T_TABLE);
            // The reader takes exactly this many pairs, so the count must equal the number of
            // slots the loop below visits.
            u32(t->count);
            for (int s = table_next(t, 0); s >= 0; s = table_next(t, s + 1)) {
                value(table_slot_key(t, s));
                value(table_slot_val(t, s));
            }
            return;
        }
        default: fail(std::string("cannot serialise a constant of type ") + type_name(v._type));
        }
    }

    // The order of the fields here is the format. Reader::proto reads them in the same sequence,
    // so both have to change together, along with kVersion.
    void proto(const SQFunctionProto* p) {
        value(p->name);
        value(p->source);
        u32((uint32_t)p->firstLine);
        u32((uint32_t)p->nparams);
        u32((uint32_t)p->ndefaults);
        u32((uint32_t)p->stacksize);
        // Bit 0 is varargs and bit 1 generator, so a function that is both stores 3.
        u8((p->varargs ? 1 : 0) | (p->generator ? 2 : 0));
        u32((uint32_t)p->consts.size());
        for (const Val& k : p->consts) value(k);
        u32((uint32_t)p->code.size());
        // Fields are written one by one, not as a memory image, so byte order and padding do not
        // matter. Each instruction takes 1+1+2+2+2 = 8 bytes.
        for (const Instr& i : p->code) {
            u8(i.op);
            u8(i.x);
            u16(i.a);
            u16(i.b);
            u16(i.c);
        }
        u32((uint32_t)p->outers.size());
        for (const OuterInfo& o : p->outers) {
            value(o.name);
            u8(o.fromLocal ? 1 : 0);
            u32((uint32_t)o.index);
        }
        u32((uint32_t)p->locals.size());
        for (const LocalInfo& l : p->locals) {
            value(l.name);
            u32((uint32_t)l.reg);
            u32((uint32_t)l.startpc);
            u32((uint32_t)l.endpc);
        }
        u32((uint32_t)p->lines.size());
        for (const LineInfo& li : p->lines) {
            u32((uint32_t)li.pc);
            u32((uint32_t)li.line);
        }
        u32((uint32_t)p->defaultRegs.size());
        for (int r : p->defaultRegs) u32((uint32_t)r);
        u32((uint32_t)p->children.size());
        // Children come last and depth first: each one is complete, with its own children, before
        // the next begins.
        for (const SQFunctionProto* c : p->children) proto(c);
    }

private:
    std::string& out_;
};

// ---- reader ---------------------------------------------------------------------------
struct ProtoRef {
    SQFunctionProto* p;
    ProtoRef() : p(new SQFunctionProto()) { obj_addref(p); }
    // Takes over a reference the caller already holds, so none is added, unlike the default
    // constructor.
    explicit ProtoRef(SQFunctionProto* adopt) : p(adopt) {}
    ~ProtoRef() { if (p) obj_release(p); }
    SQFunctionProto* release() { SQFunctionProto* r = p; p = nullptr; return r; }
    ProtoRef(const ProtoRef&) = delete;
    ProtoRef& operator=(const ProtoRef&) = delete;
};

class Reader {
public:
    Reader(SQShared* ss, SQREADFUNC f, SQUserPointer up) : ss_(ss), f_(f), up_(up) {}

    // Fills `dst` completely or fails. The callback may deliver less than asked: for 5 bytes it
    // can return 2 and then 3. Requests are at most 1 MiB each, and n = 0 makes no call.
    void bytes(void* dst, size_t n) {
        char* d = (char*)dst;
        while (n > 0) {
            SQInteger chunk = (SQInteger)std::min<size_t>(n, 1u << 20);
            SQInteger got = f_(up_, d, chunk);
            // Zero or a negative result means the stream ended early. A result above `chunk` is
            // refused too, because subtracting it could wrap `n` and move `d` past the buffer.
            if (got <= 0 || got > chunk) fail("truncated bytecode");
            d += got;
            n -= (size_t)got;
        }
    }
    uint8_t u8() { uint8_t b; bytes(&b, 1); return b; }
    uint16_t u16() { uint8_t b[2]; bytes(b, 2); return (uint16_t)(b[0] | (b[1] << 8)); }
    uint32_t u32() {
        uint8_t b[4];
        bytes(b, 4);
        // The casts come before the shifts because a byte of 0x80 or more, promoted to int and
        // shifted by 24, would not fit a signed int.
        return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
    }
    // Reads a number and refuses it above `max`, which is itself allowed. Besides element counts
    // it bounds single values such as registers and instruction positions, before they are
    // narrowed to int.
    uint32_t count(uint32_t max, const char* what) {
        uint32_t n = u32();
        if (n > max) fail(std::string("too many ") + what);
        return n;
    }
    int32_t i32() { return (int32_t)u32(); }

    void header() {
        char magic[4];
        bytes(magic, 4);
        if (memcmp(magic, kMagic, 4) != 0) fail("not bytecode");
        if (u16() != kVersion) fail("unsupported bytecode version");
        // Declarators in one declaration are initialised left to right, so these four reads follow
        // the order of the file. As arguments of a single call their order would not be fixed.
        uint8_t si = u8(), sf = u8(), sc = u8(), sn = u8();
        if (si != sizeof(SQInteger) || sf != sizeof(SQFloat) || sc != sizeof(SQChar) || sn != sizeof(Instr))
            fail("bytecode from a build with other number sizes");
        if (u32() != opsetHash()) fail("bytecode for another instruction set");
    }

    // `nested` refuses a table at this position. Entries of a table are read with it set, which
    // limits the recursion to one level; names, default values and declaration keys set it as
    // well.
    Val value(bool nested = false) {
        uint8_t tag = u8();
        switch (tag) {
        case T_NULL: return Val();
        case T_FALSE: return Val::Bool(false);
        case T_TRUE: return Val::Bool(true);
        case T_INT: return Val::Int((SQInteger)i32());
        case T_FLOAT: {
            uint32_t bits = u32();
            SQFloat f;
            memcpy(&f, &bits, 4);
            return Val::Float(f);
        }
        case T_STRING: {
            uint32_t len = count(kMaxString, "string bytes");
            std::string s;
            // grow with what arrives, not with what the length claims
            while (s.size() < len) {
                // A string of 150000 bytes arrives in steps of 65536, 65536 and 18928. If the
                // length is a lie, at most one step beyond the delivered bytes is requested before
                // bytes() fails.
                size_t step = std::min<size_t>(len - s.size(), 1u << 16);
                size_t at = s.size();
                s.resize(at + step);
                bytes(&s[at], step);
            }
            return val_str(ss_, s.data(), (SQInteger)s.size());
        }
        case T_TABLE: {
            if (nested) fail("nested table constant");
            uint32_t n = count(kMaxTable, "table entries");
            Val t = Val::Obj(OT_TABLE, table_new(ss_));
            for (uint32_t k = 0; k < n; k++) {
                Val key = value(true);
                Val val = value(true);
                // A null value is accepted, a null key is not.
                if (key.isNull() || key._type == OT_TABLE || val._type == OT_TABLE) fail("invalid table constant");
                table_set(V_TABLE(t), key, val);
            }
            return t;
        }
        default: fail("invalid value tag");
        }
    }
    // `optional` admits null, as for a function's name and source. Outer variables and locals must
    // have a string.
    Val name(bool optional) {
        Val v = value(true);
        if (!(v._type == OT_STRING || (optional && v.isNull()))) fail("invalid name");
        return v;
    }

    // Returns the function with one reference owned by the caller. The outermost function has
    // depth 0, and the limit keeps a deeply nested stream from exhausting the native stack.
    SQFunctionProto* proto(int depth) {
        if (depth > kMaxNesting) fail("functions nested too deeply");
        ProtoRef ref;
        SQFunctionProto* p = ref.p;
        p->name = name(true);
        p->source = name(true);
        p->firstLine = i32();
        // Each number is checked only against its own limit here. How the fields relate to one
        // another is not compared; the finished tree goes through bytecode_verify in
        // bytecode_read.
        p->nparams = (int)count(kMaxStack, "parameters");
        p->ndefaults = (int)count(kMaxStack, "default parameters");
        p->stacksize = (int)count(kMaxStack, "registers");
        uint8_t flags = u8();
        if (flags & ~3u) fail("invalid function flags");
        p->varargs = (flags & 1) != 0;
        p->generator = (flags & 2) != 0;
        for (uint32_t n = count(kMaxIndexed, "constants"), k = 0; k < n; k++) p->consts.push_back(value());
        for (uint32_t n = count(kMaxCode, "instructions"), k = 0; k < n; k++) {
            Instr i;
            // Any byte is taken as an opcode at this stage, so the code must not be run before
            // verification.
            i.op = (OpCode)u8();
            i.x = u8();
            i.a = u16();
            i.b = u16();
            i.c = u16();
            p->code.push_back(i);
        }
        for (uint32_t n = count(kMaxIndexed, "outer variables"), k = 0; k < n; k++) {
            OuterInfo o;
            o.name = name(false);
            uint8_t fl = u8();
            if (fl > 1) fail("invalid outer variable");
            o.fromLocal = fl != 0;
            o.index = (int)count(kMaxStack, "outer index");
            p->outers.push_back(std::move(o));
        }
        for (uint32_t n = count(kMaxLocals, "local variables"), k = 0; k < n; k++) {
            LocalInfo l;
            l.name = name(false);
            l.reg = (int)count(kMaxStack, "local register");
            l.startpc = (int)count(kMaxCode, "local range");
            l.endpc = (int)count(kMaxCode, "local range");
            p->locals.push_back(std::move(l));
        }
        for (uint32_t n = count(kMaxCode + 1, "line entries"), k = 0; k < n; k++) {
            LineInfo li;
            li.pc = (int)count(kMaxCode, "line pc");
            li.line = i32();
            p->lines.push_back(li);
        }
        for (uint32_t n = count(kMaxIndexed, "default registers"), k = 0; k < n; k++)
            p->defaultRegs.push_back((int)count(kMaxStack, "default register"));
        for (uint32_t n = count(kMaxIndexed, "nested functions"), k = 0; k < n; k++) {
            auto& ch = p->children;
            // Room is made before the child is read, growing 8, 16, 32 and so on. If push_back had
            // to allocate afterwards and failed, the child's raw pointer would have no owner and
            // leak.
            if (ch.size() == ch.capacity()) ch.reserve(std::max<size_t>(8, 2 * ch.size()));
            ch.push_back(proto(depth + 1));  // cannot throw now: the child's reference moves in
        }
        return ref.release();
    }

private:
    SQShared* ss_;
    SQREADFUNC f_;
    SQUserPointer up_;
};

}  // namespace

// All checks on the closure come before the first byte. The stream is then header, function tree,
// default values and constant declarations, the order in which bytecode_read consumes it.
bool bytecode_write(SQShared* ss, SQClosure* cl, std::string& out, std::string& err) {
    try {
        // Concerns only the closure being written. Functions nested in it may capture variables,
        // and those are stored as outer records in their prototypes.
        if (!cl->outers.empty()) fail("closures with free variables cannot be serialised");
        if (cl->defaults.size() != (size_t)cl->proto->ndefaults) fail("invalid default parameters");
        for (const Val& d : cl->defaults)
            if (!bytecode_plain_constant(d)) fail(std::string("cannot serialise a default parameter of type ") + type_name(d._type));
        std::string why;
        if (!bytecode_verify(cl->proto, nullptr, why)) fail(why);
        Writer w(out);
        w.bytes(kMagic, 4);
        w.u16(kVersion);
        w.u8(sizeof(SQInteger));
        w.u8(sizeof(SQFloat));
        w.u8(sizeof(SQChar));
        w.u8(sizeof(Instr));
        w.u32(opsetHash());
        w.proto(cl->proto);
        w.u32((uint32_t)cl->defaults.size());
        for (const Val& d : cl->defaults) w.value(d);
        // the constant table the code was compiled against: its declarations are compile-time
        std::vector<int> decls;
        // Without a constant table `s` starts at -1, the loop does not run, and a count of 0 is
        // still written for the reader.
        SQTable* ct = ss->consts._type == OT_TABLE ? V_TABLE(ss->consts) : nullptr;
        for (int s = ct ? table_next(ct, 0) : -1; s >= 0; s = table_next(ct, s + 1))
            if (table_slot_key(ct, s)._type == OT_STRING && bytecode_constant_ok(table_slot_val(ct, s))) decls.push_back(s);
        w.u32((uint32_t)decls.size());
        for (int s : decls) {
            w.value(table_slot_key(ct, s));
            w.value(table_slot_val(ct, s));
        }
        return true;
    } catch (Fail& f) {
        err = std::move(f.msg);
    } catch (std::bad_alloc&) {
        err = kOutOfMemory;
    }
    return false;
}

SQClosure* bytecode_read(SQShared* ss, SQREADFUNC readf, SQUserPointer up, std::string& err) {
    try {
        Reader r(ss, readf, up);
        r.header();
        // Adopts the reference returned by proto() and gives it back on every way out, including
        // success.
        ProtoRef ref(r.proto(0));
        std::vector<Val> defaults;
        for (uint32_t n = r.count(kMaxStack, "default values"), k = 0; k < n; k++) {
            defaults.push_back(r.value(true));
            if (defaults.back()._type == OT_TABLE) fail("invalid default value");
        }
        // Declarations are held here until the whole stream has been read and verified, so a
        // refused file leaves the shared constant table unchanged.
        std::vector<std::pair<Val, Val>> decls;
        for (uint32_t n = r.count(kMaxTable, "constant declarations"), k = 0; k < n; k++) {
            Val key = r.value(true);
            if (key._type != OT_STRING) fail("invalid constant declaration");
            Val val = r.value();
            decls.emplace_back(std::move(key), std::move(val));
        }
        std::string why;
        if (!bytecode_verify(ref.p, nullptr, why)) fail(why);
        // setup_args indexes the defaults without a bounds check. With 4 parameters, 2 of them
        // defaulted, a call passing 3 reads defaults[1], so a shorter list would be read past its
        // end.
        if (defaults.size() != (size_t)ref.p->ndefaults) fail("default values do not match the parameters");
        if (ss->consts._type == OT_TABLE)
            for (const auto& d : decls) table_set(V_TABLE(ss->consts), d.first, d.second);
        SQClosure* c = closure_new(ss, ref.p);
        // This is the reference the caller receives; sq_readclosure drops it once the closure is
        // on the stack.
        obj_addref(c);
        c->defaults = std::move(defaults);
        c->root = ss->root;
        return c;
    } catch (Fail& f) {
        err = std::move(f.msg);
    } catch (std::bad_alloc&) {
        err = kOutOfMemory;
    }
    return nullptr;
}

// ---- the API ----------------------------------------------------------------------------
SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC writef, SQUserPointer up) {
    if (v->top < 1 || v->stack[v->top - 1]._type != OT_CLOSURE) {
        v->lasterror = val_str(v->ss, "the object is not a closure");
        return SQ_ERROR;
    }
    // The bytes are gathered in memory and `writef` is called once at the end, so a closure that
    // cannot be serialised sends nothing to the caller's stream. A short write counts as an error.
    std::string out, err;
    Val keep = v->stack[v->top - 1];
    if (!bytecode_write(v->ss, V_CLOSURE(keep), out, err)) {
        v->lasterror = val_str(v->ss, err.data(), (SQInteger)err.size());
        return SQ_ERROR;
    }
    if (writef(up, out.data(), (SQInteger)out.size()) != (SQInteger)out.size()) {
        v->lasterror = val_str(v->ss, "write error");
        return SQ_ERROR;
    }
    return SQ_OK;
}

SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up) {
    std::string err;
    // Checked before reading, so a full stack fails without consuming any of the stream.
    if (v->top >= v->stackSize) {
        v->lasterror = val_str(v->ss, "stack overflow");
        return SQ_ERROR;
    }
    SQClosure* c = bytecode_read(v->ss, readf, up, err);
    if (!c) {
        v->lasterror = val_str(v->ss, ("invalid bytecode: " + err).c_str());
        return SQ_ERROR;
    }
    // The stack must hold its own reference before the local one is released, or the closure could
    // be freed in between.
    vm_push(v, Val::Obj(OT_CLOSURE, c));
    obj_release(c);
    return SQ_OK;
}
