#include "serialize/ObjectDump.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "io/DumpPayload.h"
#include "io/StreamBindings.h"

namespace {

bool WriteBytes(IStream* stream, const void* data, int32_t count) {
    return count == 0 || stream->write(data, count) == count;
}

// The dump's 32-bit fields are those of the class payloads (little-endian);
// markers, tags and float bits are read as unsigned, counts and integers signed.
bool WriteU32(IStream* stream, uint32_t value) { return WriteInt32(*stream, static_cast<int32_t>(value)); }

bool ReadU32(IStream* stream, uint32_t& value) {
    int32_t raw;
    if (!ReadInt32(*stream, raw)) return false;
    value = static_cast<uint32_t>(raw);
    return true;
}

// Reads a size field and checks it against [minimum, limit].
bool ReadSize(IStream* stream, int32_t minimum, int32_t limit, int32_t& size) {
    return ReadInt32(*stream, size) && size >= minimum && size <= limit;
}

// The stream a compiled function is written to or read from by the VM.
struct ClosureStream {
    IStream* stream;
    CallbackGuard guard;
};

SQInteger StreamWriter(SQUserPointer p, SQUserPointer data, SQInteger size) {
    ClosureStream& s = *static_cast<ClosureStream*>(p);
    return s.guard.run([&]() -> SQInteger { return s.stream->write(data, size); }, SQInteger{0});
}

SQInteger StreamReader(SQUserPointer p, SQUserPointer data, SQInteger size) {
    ClosureStream& s = *static_cast<ClosureStream*>(p);
    return s.guard.run([&]() -> SQInteger { return s.stream->read(data, size); }, SQInteger{0});
}

uintptr_t ClassTag(HSQUIRRELVM v, SQInteger index) {
    SQUserPointer tag = nullptr;
    if (SQ_FAILED(sq_gettypetag(v, index, &tag))) return 0;
    return reinterpret_cast<uintptr_t>(tag);
}

bool IsFunction(HSQUIRRELVM v, SQInteger index) {
    SQObjectType type = sq_gettype(v, index);
    return type == OT_CLOSURE || type == OT_NATIVECLOSURE;
}

// Restores the stack top on every exit unless told the pushed value stays.
class StackGuard {
public:
    explicit StackGuard(HSQUIRRELVM v) : v_(v), top_(sq_gettop(v)) {}
    ~StackGuard() { sq_settop(v_, top_ + kept_); }
    SQInteger top() const { return top_; }
    bool keepOne() {
        kept_ = 1;
        return true;
    }

private:
    HSQUIRRELVM v_;
    SQInteger top_;
    SQInteger kept_ = 0;
};

// Nesting of the dump or load in progress. Process-wide rather than passed
// down, because a `_dump` or `_load` may call back into the dump functions.
int nesting = 0;

class NestingScope {
public:
    NestingScope() { ++nesting; }
    ~NestingScope() { --nesting; }
    bool tooDeep() const { return nesting > dump::kMaxDepth; }
};

// The stream a dump writes through: it counts what the whole dump in
// progress writes (nested dumps and the `_dump` members included, which get
// this stream) and refuses writes past dump::kMaxWritten. Shared references
// are written once per reference, so a small structure can stand for a dump
// of any size; the budget ends it.
class BudgetedStream : public IStream {
public:
    explicit BudgetedStream(IStream* target) : target_(target) {}
    bool isOpen() override { return target_->isOpen(); }
    bool isReadable() override { return target_->isReadable(); }
    bool isWriteable() override { return target_->isWriteable(); }
    bool close() override { return target_->close(); }
    int32_t tell() override { return target_->tell(); }
    bool seek(int32_t offset, int32_t origin) override { return target_->seek(offset, origin); }
    int32_t read(void* data, int32_t count) override { return target_->read(data, count); }
    int32_t write(const void* data, int32_t count) override {
        if (nesting > 0 && count > 0) {
            if (count > dump::kMaxWritten - written) return -1;
            written += count;
        }
        return target_->write(data, count);
    }
    bool flush() override { return target_->flush(); }
    bool eof() override { return target_->eof(); }

    // Bytes written by the outermost dump in progress.
    static inline int64_t written = 0;

private:
    Ref<IStream> target_;
};

bool DumpAt(HSQUIRRELVM v, SQInteger index, IStream* stream);

// Writes the count, then each iterated element (key first for tables). A
// container changed by an element's `_dump` while it is written would leave
// a count that no longer matches, so that fails too.
bool DumpContainer(HSQUIRRELVM v, SQInteger index, IStream* stream, uint32_t marker, bool withKeys) {
    StackGuard guard(v);
    const SQInteger count = sq_getsize(v, index);
    if (!WriteU32(stream, marker) || !WriteU32(stream, static_cast<uint32_t>(count))) return false;
    SQInteger written = 0;
    sq_pushnull(v);
    while (SQ_SUCCEEDED(sq_next(v, index))) {
        if (++written > count) return false;
        if (withKeys && !DumpAt(v, -2, stream)) return false;
        if (!DumpAt(v, -1, stream)) return false;
        sq_pop(v, 2);
    }
    return written == count;
}

bool DumpInstance(HSQUIRRELVM v, SQInteger index, IStream* stream) {
    StackGuard guard(v);
    if (!WriteU32(stream, dump::kInstance)) return false;
    if (SQ_FAILED(sq_getclass(v, index))) return false;
    const SQInteger cls = sq_gettop(v);
    if (!WriteU32(stream, static_cast<uint32_t>(ClassTag(v, cls)))) return false;
    sq_pushstring(v, "_dump", -1);
    if (SQ_FAILED(sq_rawget(v, cls)) || !IsFunction(v, -1)) return false;
    sq_pushroottable(v);
    sq_push(v, index);
    PushStreamInstance(v, stream);
    return SQ_SUCCEEDED(sq_call(v, 3, SQFalse, SQTrue));
}

bool DumpAt(HSQUIRRELVM v, SQInteger index, IStream* stream) {
    NestingScope scope;
    if (scope.tooDeep()) return false;
    if (index < 0) index = sq_gettop(v) + index + 1;
    switch (sq_gettype(v, index)) {
    case OT_NULL:
        return WriteU32(stream, dump::kNull);
    case OT_BOOL: {
        SQBool b = SQFalse;
        sq_getbool(v, index, &b);
        return WriteU32(stream, b ? dump::kTrue : dump::kFalse);
    }
    case OT_INTEGER: {
        SQInteger i = 0;
        sq_getinteger(v, index, &i);
        return WriteU32(stream, dump::kInteger) && WriteU32(stream, static_cast<uint32_t>(i));
    }
    case OT_FLOAT: {
        SQFloat f = 0;
        sq_getfloat(v, index, &f);
        uint32_t bits;
        static_assert(sizeof bits == sizeof f);
        std::memcpy(&bits, &f, sizeof bits);
        return WriteU32(stream, dump::kFloat) && WriteU32(stream, bits);
    }
    case OT_STRING: {
        const SQChar* s = nullptr;
        SQInteger length = 0;
        sq_getstringandsize(v, index, &s, &length);
        return WriteU32(stream, dump::kString) && WriteU32(stream, static_cast<uint32_t>(length)) &&
               WriteBytes(stream, s, length);
    }
    case OT_ARRAY:
        return DumpContainer(v, index, stream, dump::kArray, false);
    case OT_TABLE:
        return DumpContainer(v, index, stream, dump::kTable, true);
    case OT_CLOSURE: {
        if (!WriteU32(stream, dump::kFunction)) return false;
        sq_push(v, index);
        ClosureStream writer{stream, {}};
        const bool ok = SQ_SUCCEEDED(sq_writeclosure(v, StreamWriter, &writer));
        sq_poptop(v);
        writer.guard.rethrow();
        return ok;
    }
    case OT_INSTANCE:
        return DumpInstance(v, index, stream);
    default:
        return false;
    }
}

// Strings and class names are read here; it grows as data arrives and is
// never shrunk.
std::vector<char>& ReadBuffer() {
    static std::vector<char> buffer(256);
    return buffer;
}

// Reads exactly `length` bytes into the shared buffer. Beyond what the
// buffer already holds it grows one step at a time, each step only after
// the previous one was delivered, so a forged length costs no more memory
// than the stream really has.
bool ReadIntoBuffer(IStream* stream, int32_t length) {
    constexpr int32_t kStep = 1 << 16;
    std::vector<char>& buffer = ReadBuffer();
    int32_t done = 0;
    while (done < length) {
        int32_t step = length - done;
        if (static_cast<size_t>(length) > buffer.size()) step = std::min(step, kStep);
        if (buffer.size() < static_cast<size_t>(done + step)) buffer.resize(done + step);
        if (stream->read(buffer.data() + done, step) != step) return false;
        done += step;
    }
    return true;
}

bool LoadAt(HSQUIRRELVM v, IStream* stream);

bool LoadArray(HSQUIRRELVM v, IStream* stream) {
    StackGuard guard(v);
    int32_t count;
    if (!ReadSize(stream, 0, dump::kMaxCount, count)) return false;
    sq_newarray(v, 0);
    const SQInteger array = sq_gettop(v);
    for (int32_t i = 0; i < count; ++i) {
        if (!LoadAt(v, stream) || SQ_FAILED(sq_arrayappend(v, array))) return false;
    }
    return guard.keepOne();
}

bool LoadTable(HSQUIRRELVM v, IStream* stream) {
    StackGuard guard(v);
    int32_t count;
    if (!ReadSize(stream, 0, dump::kMaxCount, count)) return false;
    sq_newtable(v);
    const SQInteger table = sq_gettop(v);
    for (int32_t i = 0; i < count; ++i) {
        if (!LoadAt(v, stream)) return false;
        // No writer produces a null key and no table can hold one.
        if (sq_gettype(v, -1) == OT_NULL) return false;
        if (!LoadAt(v, stream) || SQ_FAILED(sq_newslot(v, table, SQFalse))) return false;
    }
    return guard.keepOne();
}

bool LoadString(HSQUIRRELVM v, IStream* stream) {
    int32_t length;
    if (!ReadSize(stream, 0, dump::kMaxStringLength, length)) return false;
    if (length == 0) {
        sq_pushstring(v, "", 0);
        return true;
    }
    if (!ReadIntoBuffer(stream, length)) return false;
    sq_pushstring(v, ReadBuffer().data(), length);
    return true;
}

bool LoadInstance(HSQUIRRELVM v, IStream* stream) {
    StackGuard guard(v);
    uint32_t tag;
    int32_t nameLength;
    if (!ReadU32(stream, tag) || !ReadSize(stream, 1, dump::kMaxClassNameLength, nameLength)) return false;
    if (!ReadIntoBuffer(stream, nameLength)) return false;
    sq_pushroottable(v);
    sq_pushstring(v, ReadBuffer().data(), nameLength);
    if (SQ_FAILED(sq_get(v, -2))) return false;
    const SQInteger cls = sq_gettop(v);
    if (sq_gettype(v, cls) != OT_CLASS || ClassTag(v, cls) != tag) return false;
    sq_pushstring(v, "_load", -1);
    if (SQ_FAILED(sq_rawget(v, cls)) || !IsFunction(v, -1)) return false;
    sq_pushroottable(v);
    PushStreamInstance(v, stream);
    if (SQ_FAILED(sq_call(v, 2, SQTrue, SQTrue)) || sq_gettype(v, -1) != OT_INSTANCE) return false;
    HSQOBJECT instance;
    sq_getstackobj(v, -1, &instance);
    const ScriptObjectRef result(v, instance);
    sq_settop(v, guard.top());
    sq_pushobject(v, result.get());
    return guard.keepOne();
}

bool LoadAt(HSQUIRRELVM v, IStream* stream) {
    NestingScope scope;
    if (scope.tooDeep()) return false;
    uint32_t marker;
    if (!ReadU32(stream, marker)) return false;
    switch (marker) {
    case dump::kNull:
        sq_pushnull(v);
        return true;
    case dump::kTrue:
    case dump::kFalse:
        sq_pushbool(v, marker == dump::kTrue);
        return true;
    case dump::kInteger: {
        int32_t i;
        if (!ReadInt32(*stream, i)) return false;
        sq_pushinteger(v, i);
        return true;
    }
    case dump::kFloat: {
        uint32_t bits;
        if (!ReadU32(stream, bits)) return false;
        SQFloat f;
        std::memcpy(&f, &bits, sizeof f);
        sq_pushfloat(v, f);
        return true;
    }
    case dump::kString:
        return LoadString(v, stream);
    case dump::kArray:
        return LoadArray(v, stream);
    case dump::kTable:
        return LoadTable(v, stream);
    case dump::kFunction: {
        StackGuard guard(v);
        ClosureStream reader{stream, {}};
        const bool ok = SQ_SUCCEEDED(sq_readclosure(v, StreamReader, &reader));
        reader.guard.rethrow();
        if (!ok || sq_gettop(v) != guard.top() + 1) return false;
        return guard.keepOne();
    }
    case dump::kInstance:
        return LoadInstance(v, stream);
    default:
        return false;
    }
}

}  // namespace

bool DumpValue(HSQUIRRELVM v, SQInteger index, IStream* stream) {
    if (!stream || !stream->isWriteable()) return false;
    if (index < 0) index = sq_gettop(v) + index + 1;
    StackGuard guard(v);
    if (nesting == 0) BudgetedStream::written = 0;
    if (dynamic_cast<BudgetedStream*>(stream)) return DumpAt(v, index, stream);
    Ref<IStream> budgeted = Ref<IStream>::adopt(new RefImpl<BudgetedStream>(stream));
    return DumpAt(v, index, budgeted.get());
}

bool LoadValue(HSQUIRRELVM v, IStream* stream) {
    if (!stream || !stream->isReadable()) return false;
    return LoadAt(v, stream);
}
