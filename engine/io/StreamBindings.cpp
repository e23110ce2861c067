// Script classes Stream and Blob. Every method checks `this`, its argument
// count and its arguments in that order, then works on the native object.

#include "io/StreamBindings.h"
#include "core/OutOfMemory.h"
#include "io/DumpPayload.h"
#include "script/TypeTags.h"

#include <algorithm>
#include <cstring>

namespace {

// Stands in when a script leaves the endian argument out.
constexpr SQInteger DefaultEndian = 'l';
// A read of a size the stream may not hold grows its Blob this much at a time.
constexpr int32_t ReadChunk = 1 << 20;

// A void pointer must go back to the type it was stored as, IRefCounted, before the downcast.
// Casting straight to the derived type would skip the address adjustment a base class may need.
IStream* AsStream(void* object) { return static_cast<IStream*>(static_cast<IRefCounted*>(object)); }
Blob* AsBlob(void* object) { return static_cast<Blob*>(static_cast<IRefCounted*>(object)); }

// Blob derives from Stream in the script hierarchy, so the Stream methods reach this with Blob
// instances too and work on them through IStream.
IStream& ThisStream(HSQUIRRELVM v) { return *AsStream(CheckThisData(v, StreamClass)); }
Blob& ThisBlob(HSQUIRRELVM v) { return *AsBlob(CheckThisData(v, BlobClass)); }
// `arg` counts from 1 without `this`, so argument 1 sits in stack slot 2. The raw stack calls
// further down use the slot number, the Check helpers the argument number.
Blob& BlobArg(HSQUIRRELVM v, SQInteger arg, const char* name) {
    return *AsBlob(CheckInstanceData(v, arg, name, BlobClass));
}

// Reads exactly `count` bytes into a new Blob (cursor 0); "Read error" when
// fewer arrive. The Blob grows with the data actually read, so a huge count
// on a short stream allocates no more than the stream holds; the final
// capacity is the same as resize(count) would give.
Ref<Blob> ReadNewBlob(HSQUIRRELVM v, IStream& stream, int32_t count) {
    // Refused before the stream is touched, so an impossible count consumes no bytes.
    if (count > Blob::MaxCapacity) throw OutOfMemory();
    Ref<Blob> blob = Ref<Blob>::adopt(new Blob());
    // A count of 2500000 takes three rounds: 1048576, 1048576 and 402848 bytes. A count of 0 takes
    // none and leaves the stream alone.
    while (blob->size < count) {
        const int32_t want = std::min(ReadChunk, count - blob->size);
        blob->reserve(blob->size + want);
        // A short read fails the whole call, and the position is not put back here. The size grows
        // only after a full round, so it does not cover bytes that failed to arrive.
        if (stream.read(blob->buffer + blob->size, want) != want) RaiseScriptError(v, "Read error");
        blob->size += want;
    }
    return blob;
}

// A new Blob holding the given pieces one after the other.
Ref<Blob> NewBlobOf(const uint8_t* first, int32_t firstSize, const uint8_t* second = nullptr, int32_t secondSize = 0) {
    // Added in 64 bits, since two sizes near the 32-bit maximum would wrap and slip past the limit
    // check.
    const int64_t total = int64_t{firstSize} + secondSize;
    if (total > Blob::MaxCapacity) throw OutOfMemory();
    Ref<Blob> blob = Ref<Blob>::adopt(new Blob(static_cast<int32_t>(total)));
    // An empty piece may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (firstSize > 0) std::memcpy(blob->buffer, first, firstSize);
    if (secondSize > 0) std::memcpy(blob->buffer + firstSize, second, secondSize);
    return blob;
}

// Writes all `count` bytes or raises "Write error"; a Blob stream may grow.
void WriteAll(HSQUIRRELVM v, IStream& stream, const void* data, int32_t count) {
    if (stream.write(data, count) != count) RaiseScriptError(v, "Write error");
}

bool ValidEndian(SQInteger endian) { return endian == 'b' || endian == 'h' || endian == 'l'; }

// The optional endian argument at `arg`: "Invalid endian" for an unknown code.
SQInteger CheckEndian(HSQUIRRELVM v, SQInteger arg) {
    const SQInteger endian = CheckOptionalInt(v, arg, "endian", DefaultEndian);
    if (!ValidEndian(endian)) RaiseScriptError(v, "Invalid endian");
    return endian;
}

// Width in bytes of a number code, 0 for an unknown code.
int NumberWidth(SQInteger type) {
    // Signed and unsigned codes share a width; StreamReadNumber tells them apart when it converts.
    // The 0 doubles as the error mark that callers turn into "Invalid type".
    switch (type) {
    case 'b': case 'c': return 1;
    case 's': case 'w': return 2;
    case 'i': case 'f': return 4;
    default: return 0;
    }
}

// Every endian code moves the bytes least significant first.
void StoreLittleEndian(uint32_t value, uint8_t* bytes, int width) {
    // Shifting makes the result independent of the host's byte order: 0x1234 with width 2 becomes
    // 34 12. The width must not exceed 4, or the shift would reach the size of the value.
    for (int i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t LoadLittleEndian(const uint8_t* bytes, int width) {
    uint32_t value = 0;
    // The byte is widened to unsigned before the shift, because a promoted int would overflow for
    // a top byte of 0x80 or more. Unused high bits stay zero, so sign extension is left to the
    // caller.
    for (int i = 0; i < width; ++i) value |= uint32_t{bytes[i]} << (8 * i);
    return value;
}

// ---- Stream ---------------------------------------------------------------

// The methods that only ask the stream a yes-or-no question.
template <bool (IStream::*Query)()>
SQInteger StreamQuery(HSQUIRRELVM v) {
    // flush is bound through this template as well, so the pushed answer is then whether the flush
    // succeeded.
    sq_pushbool(v, (ThisStream(v).*Query)());
    return 1;
}

// A file whose last buffered bytes could not be written reports it here:
// the close really happened (the stream is no longer open) and failed.
SQInteger StreamClose(HSQUIRRELVM v) {
    IStream& stream = ThisStream(v);
    // Must be read before close(), which changes what isOpen reports.
    const bool wasWriting = stream.isOpen() && stream.isWriteable();
    // All three conditions are needed: a failed close of a stream that was already closed, was
    // open for reading or is still open afterwards passes silently.
    if (!stream.close() && wasWriting && !stream.isOpen()) RaiseScriptError(v, "Write error");
    return 0;
}

SQInteger StreamTell(HSQUIRRELVM v) {
    // A negative result, the stream's sign of failure, reaches the script unchanged.
    sq_pushinteger(v, ThisStream(v).tell());
    return 1;
}

SQInteger StreamSeek(HSQUIRRELVM v) {
    IStream& stream = ThisStream(v);
    CheckArgsAtLeast(v, 1);
    const SQInteger offset = CheckInt(v, 1, "offset");
    const SQInteger origin = CheckOptionalInt(v, 2, "origin", 0);
    // The origin is handed on without a check here; scripts normally pass BEG, CUR or END from
    // StreamConstants. A refused seek gives false and raises nothing.
    sq_pushbool(v, stream.seek(offset, origin));
    return 1;
}

SQInteger StreamRead(HSQUIRRELVM v) {
    IStream& stream = ThisStream(v);
    CheckArgs(v, 1);
    const SQInteger size = CheckInt(v, 1, "size");
    if (size < 0) RaiseScriptError(v, "Invalid size");
    // The temporary Ref lives until the statement ends, by which time the pushed instance has its
    // own reference. Dropping the Ref then leaves the instance as the owner.
    PushBlobInstance(v, ReadNewBlob(v, stream, size).get());
    return 1;
}

SQInteger StreamWrite(HSQUIRRELVM v) {
    IStream& stream = ThisStream(v);
    CheckArgsAtLeast(v, 1);
    const Blob& blob = BlobArg(v, 1, "blob");
    const SQInteger offset = CheckOptionalInt(v, 2, "offset", 0);
    SQInteger count = CheckOptionalInt(v, 3, "count", -1);
    // Comes before the offset check, so writing an empty Blob or a count of 0 succeeds with
    // whatever offset was given.
    if (blob.size <= 0 || count == 0) return 0;
    if (offset < 0 || offset >= blob.size) RaiseScriptError(v, "Invalid offset");
    // A negative count means the rest of the Blob. With size 10 and offset 4 it becomes 6, while
    // an explicit 7 is refused because 11 exceeds 10. The sum is 64-bit so that a large count
    // cannot wrap.
    if (count < 0)
        count = blob.size - offset;
    else if (int64_t{offset} + count > blob.size)
        RaiseScriptError(v, "Invalid count");
    WriteAll(v, stream, blob.buffer + offset, count);
    return 0;
}

SQInteger StreamReadNumber(HSQUIRRELVM v) {
    IStream& stream = ThisStream(v);
    CheckArgsAtLeast(v, 1);
    const SQInteger type = CheckInt(v, 1, "type");
    // Called for its check alone: the result is dropped because the byte order does not depend on
    // it. The type and endian checks both precede the read, so a bad argument consumes nothing.
    CheckEndian(v, 2);
    const int width = NumberWidth(type);
    if (width == 0) RaiseScriptError(v, "Invalid type");
    uint8_t bytes[4];
    if (stream.read(bytes, width) != width) RaiseScriptError(v, "Read error");
    const uint32_t raw = LoadLittleEndian(bytes, width);
    // The casts decide the sign: the byte FF reads as 255 with 'b' and as -1 with 'c'; FE FF reads
    // as 65534 with 'w' and as -2 with 's'.
    switch (type) {
    case 'b': case 'w': case 'i': sq_pushinteger(v, static_cast<SQInteger>(raw)); break;
    case 'c': sq_pushinteger(v, static_cast<int8_t>(raw)); break;
    case 's': sq_pushinteger(v, static_cast<int16_t>(raw)); break;
    case 'f': {
        float value;
        // Copies the bit pattern; a cast would convert the integer's value, and reading it through
        // a float pointer would break the aliasing rules.
        std::memcpy(&value, &raw, sizeof value);
        sq_pushfloat(v, value);
        break;
    }
    }
    return 1;
}

SQInteger StreamReadString(HSQUIRRELVM v) {
    IStream& stream = ThisStream(v);
    CheckArgs(v, 1);
    const SQInteger length = CheckInt(v, 1, "length");
    if (length < 0) RaiseScriptError(v, "Invalid length");
    // Answered without a read, and without passing on the buffer of an empty Blob.
    if (length == 0) {
        sq_pushstring(v, "", 0);
        return 1;
    }
    const Ref<Blob> bytes = ReadNewBlob(v, stream, length);
    // The explicit length keeps zero bytes inside the string. Squirrel makes its own copy, so the
    // Blob may go when the function returns.
    sq_pushstring(v, reinterpret_cast<const SQChar*>(bytes->buffer), bytes->size);
    return 1;
}

SQInteger StreamWriteNumber(HSQUIRRELVM v) {
    IStream& stream = ThisStream(v);
    CheckArgsAtLeast(v, 2);
    const SQInteger type = CheckInt(v, 1, "type");
    // Argument 2 is in slot 3. Its script type, not the type code, picks the branch below.
    const SQObjectType numberType = sq_gettype(v, 3);
    if (numberType != OT_INTEGER && numberType != OT_FLOAT)
        RaiseScriptError(v, "Invalid argument %d '%s', expected a float", 2, "number");
    CheckEndian(v, 3);

    uint8_t bytes[4];
    int width;
    if (numberType == OT_FLOAT) {
        // A float is always written as a single-precision float.
        SQFloat number;
        sq_getfloat(v, 3, &number);
        // SQFloat may be a double in some builds; narrowing it first keeps the written width at 4
        // bytes.
        const float value = number;
        uint32_t raw;
        std::memcpy(&raw, &value, sizeof raw);
        width = 4;
        // The type code plays no part here: 1.5 goes out as 00 00 C0 3F even when the code is 'b'.
        StoreLittleEndian(raw, bytes, width);
    } else {
        // An integer is never written as a float.
        width = type == 'f' ? 0 : NumberWidth(type);
        // Catches both an unknown code and 'f' with an integer, which was given width 0 above.
        if (width == 0) RaiseScriptError(v, "Invalid type");
        SQInteger number;
        sq_getinteger(v, 3, &number);
        // Only the low bytes are kept: 300 written as 'b' becomes 44, and -1 written as 's'
        // becomes FF FF.
        StoreLittleEndian(static_cast<uint32_t>(number), bytes, width);
    }
    WriteAll(v, stream, bytes, width);
    return 0;
}

SQInteger StreamWriteString(HSQUIRRELVM v) {
    IStream& stream = ThisStream(v);
    CheckArgs(v, 1);
    SQInteger length;
    const char* text = CheckString(v, 1, "str", &length);
    // Stops at the first zero byte, so a five-byte string with a zero in third place writes two
    // bytes. Neither a length nor a terminator follows, so a reader using readString must know the
    // length.
    const int32_t count = static_cast<int32_t>(strnlen(text, static_cast<size_t>(length)));
    if (count > 0) WriteAll(v, stream, text, count);
    return 0;
}

// ---- Blob -----------------------------------------------------------------

// A non-negative "size" argument: "Invalid size" otherwise.
SQInteger CheckSize(HSQUIRRELVM v, SQInteger arg, const char* name) {
    const SQInteger size = CheckInt(v, arg, name);
    if (size < 0) RaiseScriptError(v, "Invalid size");
    return size;
}

SQInteger BlobConstructor(HSQUIRRELVM v) {
    // Checks the class alone, since the native object is attached only at the end of this
    // function.
    CheckThisInstanceOf(v, BlobClass);
    const SQInteger size = ArgCount(v) < 1 ? 0 : CheckSize(v, 1, "size");
    // AttachToThis takes over the reference that the new Blob starts with, so nothing is dropped
    // here.
    AttachToThis(v, new Blob(size));
    return 0;
}

// The member pointer is a template argument, so each field gets a plain function of its own that
// fits the method table.
template <int32_t Blob::*Field>
SQInteger BlobField(HSQUIRRELVM v) {
    sq_pushinteger(v, ThisBlob(v).*Field);
    return 1;
}

template <void (Blob::*Operation)()>
SQInteger BlobOperation(HSQUIRRELVM v) {
    (ThisBlob(v).*Operation)();
    return 0;
}

SQInteger BlobReset(HSQUIRRELVM v) {
    Blob& blob = ThisBlob(v);
    const SQInteger value = CheckOptionalInt(v, 1, "value", 0);
    // Fills the bytes in use and leaves size and capacity alone. Only the low byte of the value
    // counts: 0x141 fills with 0x41.
    if (blob.buffer && blob.size > 0) std::memset(blob.buffer, value & 0xFF, blob.size);
    return 0;
}

// resize and reserve: one non-negative "size".
template <void (Blob::*Operation)(int32_t)>
SQInteger BlobSizeOperation(HSQUIRRELVM v) {
    Blob& blob = ThisBlob(v);
    CheckArgs(v, 1);
    (blob.*Operation)(CheckSize(v, 1, "size"));
    return 0;
}

SQInteger BlobBloat(HSQUIRRELVM v) {
    Blob& blob = ThisBlob(v);
    // Allocates nothing: the size moves up to the capacity, and the bytes this takes in are not
    // written here.
    blob.size = blob.capacity;
    return 0;
}

SQInteger BlobDoubleCapacity(HSQUIRRELVM v) {
    Blob& blob = ThisBlob(v);
    // Twice the largest capacity does not fit 32 bits: it is beyond the limit.
    if (int64_t{blob.capacity} * 2 > Blob::MaxCapacity) throw OutOfMemory();
    blob.reserve(blob.capacity * 2);
    return 0;
}

// assign, append, concat: one Blob argument.
Blob& OnlyBlobArg(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    return BlobArg(v, 1, "blob");
}

SQInteger BlobAssign(HSQUIRRELVM v) {
    Blob& self = ThisBlob(v);
    const Blob& source = OnlyBlobArg(v);
    // Without this, assigning a Blob to itself would hand memcpy the same region as source and
    // target.
    if (&self == &source) return 0;
    if (source.size < 1) {
        self.clear();
        return 0;
    }
    // The resize may move the buffer, so the pointer is read after it. It also sets the new size,
    // which is why none is set below.
    self.resize(source.size);
    std::memcpy(self.buffer, source.buffer, source.size);
    return 0;
}

SQInteger BlobAppend(HSQUIRRELVM v) {
    Blob& self = ThisBlob(v);
    const Blob& source = OnlyBlobArg(v);
    // Kept in a local because source and self may be the same Blob, whose size changes at the end.
    const int32_t added = source.size;
    if (added <= 0) return 0;
    const int64_t total = int64_t{self.size} + added;
    if (total > Blob::MaxCapacity) throw OutOfMemory();
    // Read the source after the reserve: appending a Blob to itself
    // copies from the grown buffer, whose first bytes are the old ones.
    self.reserve(static_cast<int32_t>(total));
    // A Blob of 3 bytes appended to itself copies bytes 0 to 2 onto 3 to 5. The ranges touch but
    // do not overlap, so memcpy is enough.
    std::memcpy(self.buffer + self.size, source.buffer, added);
    self.size += added;
    return 0;
}

SQInteger BlobConcat(HSQUIRRELVM v) {
    const Blob& self = ThisBlob(v);
    const Blob& other = OnlyBlobArg(v);
    // Neither operand changes, which lets the same function serve as the `+` operator through
    // _add.
    PushBlobInstance(v, NewBlobOf(self.buffer, self.size, other.buffer, other.size).get());
    return 1;
}

SQInteger BlobToString(HSQUIRRELVM v) {
    const Blob& blob = ThisBlob(v);
    // Zero bytes are kept, unlike in BlobFromString, which stops at the first one. A Blob that
    // contains zeros therefore does not survive the trip to a string and back.
    if (blob.size > 0)
        sq_pushstring(v, reinterpret_cast<const SQChar*>(blob.buffer), blob.size);
    else
        sq_pushstring(v, "", 0);
    return 1;
}

// The key of `_get`/`_set`: an index into the bytes or a field name.
[[noreturn]] void RaiseIndexType(HSQUIRRELVM v) {
    RaiseScriptError(v, "Invalid argument %d '%s', expected a string", 1, "index");
}

SQInteger BlobGet(HSQUIRRELVM v) {
    const Blob& blob = ThisBlob(v);
    CheckArgs(v, 1);
    switch (sq_gettype(v, 2)) {
    case OT_INTEGER: {
        SQInteger index;
        sq_getinteger(v, 2, &index);
        // An index outside the bytes is answered the same way as an unknown field name. Bytes come
        // back as 0 to 255.
        if (index < 0 || index >= blob.size) return ThrowMissingMember(v);
        sq_pushinteger(v, blob.buffer[index]);
        return 1;
    }
    case OT_STRING: {
        const SQChar* name;
        sq_getstring(v, 2, &name);
        if (std::strcmp(name, "size") == 0)
            sq_pushinteger(v, blob.size);
        else if (std::strcmp(name, "capacity") == 0)
            sq_pushinteger(v, blob.capacity);
        else
            return ThrowMissingMember(v);
        return 1;
    }
    default: RaiseIndexType(v);
    }
}

SQInteger BlobSet(HSQUIRRELVM v) {
    Blob& blob = ThisBlob(v);
    CheckArgs(v, 2);
    switch (sq_gettype(v, 2)) {
    case OT_INTEGER: {
        SQInteger index;
        sq_getinteger(v, 2, &index);
        // The index is checked before the value, and an index equal to the size is refused too, so
        // element assignment cannot grow a Blob.
        if (index < 0 || index >= blob.size) return ThrowMissingMember(v);
        // Keeps the low byte: 256 stores 0 and -1 stores 255.
        blob.buffer[index] = static_cast<uint8_t>(CheckInt(v, 2, "value"));
        return 0;
    }
    case OT_STRING: {
        const SQChar* name;
        sq_getstring(v, 2, &name);
        // capacity can be read through _get but not assigned; scripts change it with reserve.
        if (std::strcmp(name, "size") != 0) return ThrowMissingMember(v);
        blob.resize(CheckSize(v, 2, "value"));
        return 0;
    }
    default: RaiseIndexType(v);
    }
}

SQInteger BlobToStringMeta(HSQUIRRELVM v) {
    const Blob& blob = ThisBlob(v);
    return PushFormattedString(v, "<Blob instance at %p (size = %d, capacity = %d)>", static_cast<const void*>(&blob),
                               blob.size, blob.capacity);
}

SQInteger BlobNextI(HSQUIRRELVM v) {
    const Blob& blob = ThisBlob(v);
    CheckArgs(v, 1);
    // Null starts the iteration. The addition is 64-bit so that the largest index cannot wrap to a
    // negative one.
    const int64_t next = sq_gettype(v, 2) == OT_NULL ? 0 : int64_t{CheckInt(v, 1, "prev_idx")} + 1;
    // Returning 0 gives the script null, which ends a foreach. For size 3 the keys run 0, 1, 2,
    // and the call with 2 stops.
    if (next < 0 || next >= blob.size) return 0;
    sq_pushinteger(v, static_cast<SQInteger>(next));
    return 1;
}

SQInteger BlobCloned(HSQUIRRELVM v) {
    CheckThisInstanceOf(v, BlobClass);
    CheckArgs(v, 1);
    const Blob& original = BlobArg(v, 1, "original");
    // Here `this` is the fresh clone and the argument is the instance it came from. The clone gets
    // its own copy of the bytes, so later changes to one do not show in the other; release()
    // passes the reference on to the instance.
    AttachToThis(v, NewBlobOf(original.buffer, original.size).release());
    return 0;
}

SQInteger BlobFromString(HSQUIRRELVM v) {
    // Called on the class and not on an instance, so `this` is not checked.
    CheckArgs(v, 1);
    SQInteger length;
    const char* text = CheckString(v, 1, "string", &length);
    const Ref<Blob> blob = NewBlobOf(reinterpret_cast<const uint8_t*>(text),
                                     static_cast<int32_t>(strnlen(text, static_cast<size_t>(length))));
    PushBlobInstance(v, blob.get());
    return 1;
}

// The dump payload: the name field, the size, the bytes.
SQInteger BlobDump(HSQUIRRELVM v) {
    CheckArgs(v, 2);
    const Blob& blob = BlobArg(v, 1, "instance");
    IStream& stream = CheckOutputStream(v, 2);
    // Taken first: dumping a Blob into itself grows it.
    const int32_t size = blob.size;
    // The && stops at the first failed write, so the size does not follow a broken name.
    bool ok = WritePayloadName(stream, BlobClass) && WriteInt32(stream, size);
    // The buffer pointer is read only now, because the writes above may have moved it when the
    // stream is this same Blob.
    if (ok && size > 0) ok = stream.write(blob.buffer, size) == size;
    if (!ok) RaiseScriptError(v, "Write error");
    return 0;
}

SQInteger BlobLoad(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    IStream& stream = CheckInputStream(v, 1);
    int32_t size;
    // Starts at the size, so the name that BlobDump wrote first must already have been consumed by
    // the caller.
    if (!ReadInt32(stream, size)) RaiseScriptError(v, "Read error");
    if (size < 0) RaiseScriptError(v, "Invalid size");
    // The size comes from the data and may be far too large; ReadNewBlob then fails with "Read
    // error" once the stream runs out, without allocating the claimed amount up front.
    PushBlobInstance(v, ReadNewBlob(v, stream, size).get());
    return 1;
}

// ---- Registration ---------------------------------------------------------

const ScriptFunction StreamMethods[] = {
    {"isOpen", Native<StreamQuery<&IStream::isOpen>>},
    {"isReadable", Native<StreamQuery<&IStream::isReadable>>},
    {"isWriteable", Native<StreamQuery<&IStream::isWriteable>>},
    {"close", Native<StreamClose>},
    {"tell", Native<StreamTell>},
    {"seek", Native<StreamSeek>},
    {"read", Native<StreamRead>},
    {"write", Native<StreamWrite>},
    {"flush", Native<StreamQuery<&IStream::flush>>},
    {"eof", Native<StreamQuery<&IStream::eof>>},
    {"readNumber", Native<StreamReadNumber>},
    {"readString", Native<StreamReadString>},
    {"writeNumber", Native<StreamWriteNumber>},
    {"writeString", Native<StreamWriteString>},
    {},
};

// The values are the origin codes of IStream::seek and must stay equal to them.
const ScriptConstant StreamConstants[] = {
    {"BEG", 0},
    {"CUR", 1},
    {"END", 2},
    {nullptr, 0},
};

// The empty entry ends the table. Inherited Stream methods are not repeated here; they come
// through the base class.
const ScriptFunction BlobMethods[] = {
    {"constructor", Native<BlobConstructor>},
    {"getSize", Native<BlobField<&Blob::size>>},
    {"getCapacity", Native<BlobField<&Blob::capacity>>},
    {"clear", Native<BlobOperation<&Blob::clear>>},
    {"reset", Native<BlobReset>},
    {"resize", Native<BlobSizeOperation<&Blob::resize>>},
    {"bloat", Native<BlobBloat>},
    {"reserve", Native<BlobSizeOperation<&Blob::reserve>>},
    {"doubleCapacity", Native<BlobDoubleCapacity>},
    {"assign", Native<BlobAssign>},
    {"append", Native<BlobAppend>},
    {"concat", Native<BlobConcat>},
    {"swap2", Native<BlobOperation<&Blob::swap2>>},
    {"swap4", Native<BlobOperation<&Blob::swap4>>},
    {"swap8", Native<BlobOperation<&Blob::swap8>>},
    {"toString", Native<BlobToString>},
    {"_add", Native<BlobConcat>},
    {"_get", Native<BlobGet>},
    {"_set", Native<BlobSet>},
    {"_typeof", Native<ClassTypeOf<BlobClass>>},
    {"_tostring", Native<BlobToStringMeta>},
    {"_nexti", Native<BlobNextI>},
    {"_cloned", Native<BlobCloned>},
    {},
};

// These three do not look at `this`: they take what they need from their arguments.
const ScriptFunction BlobClassMembers[] = {
    {"FromString", Native<BlobFromString>},
    {"_dump", Native<BlobDump>},
    {"_load", Native<BlobLoad>},
    {},
};

ScriptClass* const StreamClasses[] = {&StreamClass, &BlobClass, nullptr};

}  // namespace

// Lists no constructor of its own; native code hands out Stream instances through
// PushStreamInstance.
ScriptClass StreamClass = {"Stream", type_tag::Stream, nullptr, 0, StreamMethods, nullptr, StreamConstants, {}};
// The base pointer is what lets a Blob pass wherever a Stream is checked for.
ScriptClass BlobClass = {"Blob", type_tag::Blob, &StreamClass, 0, BlobMethods, BlobClassMembers, nullptr, {}};

const ScriptModule StreamModule = {StreamClasses, nullptr, nullptr};

void PushStreamInstance(HSQUIRRELVM v, IStream* stream) { PushRefInstance(v, StreamClass, stream); }

IStream& CheckOpenStream(HSQUIRRELVM v, SQInteger arg, StreamUse use, const char* message) {
    IStream& stream = *AsStream(CheckInstanceData(v, arg, "stream", StreamClass));
    // The direction is asked only of an open stream. Closed and wrongly opened streams give the
    // same message, so it should cover both.
    if (!stream.isOpen() || !(use == StreamUse::Writing ? stream.isWriteable() : stream.isReadable()))
        RaiseScriptError(v, "%s", message);
    return stream;
}

void PushBlobInstance(HSQUIRRELVM v, Blob* blob) { PushRefInstance(v, BlobClass, blob); }

// A null from GetInstanceData stays null through both casts, so callers can test the result
// directly.
Blob* GetBlobInstance(HSQUIRRELVM v, SQInteger idx) { return AsBlob(GetInstanceData(v, idx, BlobClass)); }
IStream* GetStreamInstance(HSQUIRRELVM v, SQInteger idx) { return AsStream(GetInstanceData(v, idx, StreamClass)); }
