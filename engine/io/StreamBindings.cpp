// Script classes Stream and Blob. Every method checks `this`, its argument
// count and its arguments in that order, then works on the native object.

#include "io/StreamBindings.h"
#include "io/DumpPayload.h"
#include "script/TypeTags.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr SQInteger DefaultEndian = 'l';
// A read of a size the stream may not hold grows its Blob this much at a time.
constexpr int32_t ReadChunk = 1 << 20;

IStream* AsStream(void* object) { return static_cast<IStream*>(static_cast<IRefCounted*>(object)); }
Blob* AsBlob(void* object) { return static_cast<Blob*>(static_cast<IRefCounted*>(object)); }

IStream* ThisStream(HSQUIRRELVM v) { return AsStream(GetThisData(v, StreamClass)); }
Blob* ThisBlob(HSQUIRRELVM v) { return AsBlob(GetThisData(v, BlobClass)); }
Blob* BlobArg(HSQUIRRELVM v, SQInteger arg, const char* name) {
    return AsBlob(GetInstanceArgData(v, arg, name, BlobClass));
}

// Reads exactly `count` bytes into a new Blob (cursor 0); null when fewer
// arrive. The Blob grows with the data actually read, so a huge count on a
// short stream allocates no more than the stream holds; the final capacity is
// the same as resize(count) would give.
Ref<Blob> ReadNewBlob(IStream& stream, int32_t count) {
    if (count > Blob::MaxCapacity) throw OutOfMemory();
    Ref<Blob> blob = Ref<Blob>::adopt(new Blob());
    while (blob->size < count) {
        const int32_t want = std::min(ReadChunk, count - blob->size);
        blob->reserve(blob->size + want);
        if (stream.read(blob->buffer + blob->size, want) != want) return {};
        blob->size += want;
    }
    return blob;
}

// A new Blob holding the given pieces one after the other.
Ref<Blob> NewBlobOf(const uint8_t* first, int32_t firstSize, const uint8_t* second = nullptr, int32_t secondSize = 0) {
    const int64_t total = int64_t{firstSize} + secondSize;
    if (total > Blob::MaxCapacity) throw OutOfMemory();
    Ref<Blob> blob = Ref<Blob>::adopt(new Blob(static_cast<int32_t>(total)));
    if (firstSize > 0) std::memcpy(blob->buffer, first, firstSize);
    if (secondSize > 0) std::memcpy(blob->buffer + firstSize, second, secondSize);
    return blob;
}

// Writes all `count` bytes or raises "Write error"; a Blob stream may grow.
SQInteger WriteAll(HSQUIRRELVM v, IStream& stream, const void* data, int32_t count) {
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        if (stream.write(data, count) != count) return ThrowScriptError(v, "Write error");
        return 0;
    });
}

bool ValidEndian(SQInteger endian) { return endian == 'b' || endian == 'h' || endian == 'l'; }

// Width in bytes of a number code, 0 for an unknown code.
int NumberWidth(SQInteger type) {
    switch (type) {
    case 'b': case 'c': return 1;
    case 's': case 'w': return 2;
    case 'i': case 'f': return 4;
    default: return 0;
    }
}

// Every endian code moves the bytes least significant first.
void StoreLittleEndian(uint32_t value, uint8_t* bytes, int width) {
    for (int i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t LoadLittleEndian(const uint8_t* bytes, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) value |= uint32_t{bytes[i]} << (8 * i);
    return value;
}

// ---- Stream ---------------------------------------------------------------

// The methods that only ask the stream a yes-or-no question.
template <bool (IStream::*Query)()>
SQInteger StreamQuery(HSQUIRRELVM v) {
    IStream* stream = ThisStream(v);
    if (!stream) return SQ_ERROR;
    sq_pushbool(v, (stream->*Query)());
    return 1;
}

// A file whose last buffered bytes could not be written reports it here:
// the close really happened (the stream is no longer open) and failed.
SQInteger StreamClose(HSQUIRRELVM v) {
    IStream* stream = ThisStream(v);
    if (!stream) return SQ_ERROR;
    const bool wasWriting = stream->isOpen() && stream->isWriteable();
    if (!stream->close() && wasWriting && !stream->isOpen()) return ThrowScriptError(v, "Write error");
    return 0;
}

SQInteger StreamTell(HSQUIRRELVM v) {
    IStream* stream = ThisStream(v);
    if (!stream) return SQ_ERROR;
    sq_pushinteger(v, stream->tell());
    return 1;
}

SQInteger StreamSeek(HSQUIRRELVM v) {
    IStream* stream = ThisStream(v);
    SQInteger offset, origin;
    if (!stream || !CheckArgCountAtLeast(v, 1) || !GetIntArg(v, 1, "offset", offset) ||
        !GetOptionalIntArg(v, 2, "origin", origin, 0))
        return SQ_ERROR;
    sq_pushbool(v, stream->seek(offset, origin));
    return 1;
}

SQInteger StreamRead(HSQUIRRELVM v) {
    IStream* stream = ThisStream(v);
    SQInteger size;
    if (!stream || !CheckArgCount(v, 1) || !GetIntArg(v, 1, "size", size)) return SQ_ERROR;
    if (size < 0) return ThrowScriptError(v, "Invalid size");
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        Ref<Blob> blob = ReadNewBlob(*stream, size);
        if (!blob) return ThrowScriptError(v, "Read error");
        PushBlobInstance(v, blob.get());
        return 1;
    });
}

SQInteger StreamWrite(HSQUIRRELVM v) {
    IStream* stream = ThisStream(v);
    Blob* blob;
    SQInteger offset, count;
    if (!stream || !CheckArgCountAtLeast(v, 1) || !(blob = BlobArg(v, 1, "blob")) ||
        !GetOptionalIntArg(v, 2, "offset", offset, 0) || !GetOptionalIntArg(v, 3, "count", count, -1))
        return SQ_ERROR;
    if (blob->size <= 0 || count == 0) return 0;
    if (offset < 0 || offset >= blob->size) return ThrowScriptError(v, "Invalid offset");
    if (count < 0)
        count = blob->size - offset;
    else if (int64_t{offset} + count > blob->size)
        return ThrowScriptError(v, "Invalid count");
    return WriteAll(v, *stream, blob->buffer + offset, count);
}

SQInteger StreamReadNumber(HSQUIRRELVM v) {
    IStream* stream = ThisStream(v);
    SQInteger type, endian;
    if (!stream || !CheckArgCountAtLeast(v, 1) || !GetIntArg(v, 1, "type", type) ||
        !GetOptionalIntArg(v, 2, "endian", endian, DefaultEndian))
        return SQ_ERROR;
    if (!ValidEndian(endian)) return ThrowScriptError(v, "Invalid endian");
    const int width = NumberWidth(type);
    if (width == 0) return ThrowScriptError(v, "Invalid type");
    uint8_t bytes[4];
    if (stream->read(bytes, width) != width) return ThrowScriptError(v, "Read error");
    const uint32_t raw = LoadLittleEndian(bytes, width);
    switch (type) {
    case 'b': case 'w': case 'i': sq_pushinteger(v, static_cast<SQInteger>(raw)); break;
    case 'c': sq_pushinteger(v, static_cast<int8_t>(raw)); break;
    case 's': sq_pushinteger(v, static_cast<int16_t>(raw)); break;
    case 'f': {
        float value;
        std::memcpy(&value, &raw, sizeof value);
        sq_pushfloat(v, value);
        break;
    }
    }
    return 1;
}

SQInteger StreamReadString(HSQUIRRELVM v) {
    IStream* stream = ThisStream(v);
    SQInteger length;
    if (!stream || !CheckArgCount(v, 1) || !GetIntArg(v, 1, "length", length)) return SQ_ERROR;
    if (length < 0) return ThrowScriptError(v, "Invalid length");
    if (length == 0) {
        sq_pushstring(v, "", 0);
        return 1;
    }
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        Ref<Blob> bytes = ReadNewBlob(*stream, length);
        if (!bytes) return ThrowScriptError(v, "Read error");
        sq_pushstring(v, reinterpret_cast<const SQChar*>(bytes->buffer), bytes->size);
        return 1;
    });
}

SQInteger StreamWriteNumber(HSQUIRRELVM v) {
    IStream* stream = ThisStream(v);
    SQInteger type, endian;
    if (!stream || !CheckArgCountAtLeast(v, 2) || !GetIntArg(v, 1, "type", type)) return SQ_ERROR;
    const SQObjectType numberType = sq_gettype(v, 3);
    if (numberType != OT_INTEGER && numberType != OT_FLOAT)
        return ThrowScriptError(v, "Invalid argument %d '%s', expected a float", 2, "number");
    if (!GetOptionalIntArg(v, 3, "endian", endian, DefaultEndian)) return SQ_ERROR;
    if (!ValidEndian(endian)) return ThrowScriptError(v, "Invalid endian");

    uint8_t bytes[4];
    int width;
    if (numberType == OT_FLOAT) {
        // A float is always written as a single-precision float.
        SQFloat number;
        sq_getfloat(v, 3, &number);
        const float value = number;
        uint32_t raw;
        std::memcpy(&raw, &value, sizeof raw);
        width = 4;
        StoreLittleEndian(raw, bytes, width);
    } else {
        // An integer is never written as a float.
        width = type == 'f' ? 0 : NumberWidth(type);
        if (width == 0) return ThrowScriptError(v, "Invalid type");
        SQInteger number;
        sq_getinteger(v, 3, &number);
        StoreLittleEndian(static_cast<uint32_t>(number), bytes, width);
    }
    return WriteAll(v, *stream, bytes, width);
}

SQInteger StreamWriteString(HSQUIRRELVM v) {
    IStream* stream = ThisStream(v);
    const char* text;
    SQInteger length;
    if (!stream || !CheckArgCount(v, 1) || !GetStringArg(v, 1, "str", text, &length)) return SQ_ERROR;
    const int32_t count = static_cast<int32_t>(strnlen(text, static_cast<size_t>(length)));
    if (count == 0) return 0;
    return WriteAll(v, *stream, text, count);
}

// ---- Blob -----------------------------------------------------------------

SQInteger BlobConstructor(HSQUIRRELVM v) {
    SQInteger size;
    if (!CheckThis(v, BlobClass) || !GetOptionalIntArg(v, 1, "size", size, 0)) return SQ_ERROR;
    if (size < 0) return ThrowScriptError(v, "Invalid size");
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        AttachToThis(v, new Blob(size));
        return 0;
    });
}

template <int32_t Blob::*Field>
SQInteger BlobField(HSQUIRRELVM v) {
    Blob* blob = ThisBlob(v);
    if (!blob) return SQ_ERROR;
    sq_pushinteger(v, blob->*Field);
    return 1;
}

template <void (Blob::*Operation)()>
SQInteger BlobOperation(HSQUIRRELVM v) {
    Blob* blob = ThisBlob(v);
    if (!blob) return SQ_ERROR;
    (blob->*Operation)();
    return 0;
}

SQInteger BlobReset(HSQUIRRELVM v) {
    Blob* blob = ThisBlob(v);
    SQInteger value;
    if (!blob || !GetOptionalIntArg(v, 1, "value", value, 0)) return SQ_ERROR;
    if (blob->buffer && blob->size > 0) std::memset(blob->buffer, value & 0xFF, blob->size);
    return 0;
}

// resize and reserve: one non-negative "size".
bool GetSizeArg(HSQUIRRELVM v, Blob*& blob, SQInteger& size) {
    blob = ThisBlob(v);
    if (!blob || !CheckArgCount(v, 1) || !GetIntArg(v, 1, "size", size)) return false;
    if (size < 0) {
        ThrowScriptError(v, "Invalid size");
        return false;
    }
    return true;
}

SQInteger BlobResize(HSQUIRRELVM v) {
    Blob* blob;
    SQInteger size;
    if (!GetSizeArg(v, blob, size)) return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        blob->resize(size);
        return 0;
    });
}

SQInteger BlobBloat(HSQUIRRELVM v) {
    Blob* blob = ThisBlob(v);
    if (!blob) return SQ_ERROR;
    blob->size = blob->capacity;
    return 0;
}

SQInteger BlobReserve(HSQUIRRELVM v) {
    Blob* blob;
    SQInteger size;
    if (!GetSizeArg(v, blob, size)) return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        blob->reserve(size);
        return 0;
    });
}

SQInteger BlobDoubleCapacity(HSQUIRRELVM v) {
    Blob* blob = ThisBlob(v);
    if (!blob) return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        // Twice the largest capacity does not fit 32 bits: it is beyond the limit.
        if (int64_t{blob->capacity} * 2 > Blob::MaxCapacity) throw OutOfMemory();
        blob->reserve(blob->capacity * 2);
        return 0;
    });
}

// assign, append, concat: `this` and one Blob argument.
bool GetThisAndBlobArg(HSQUIRRELVM v, Blob*& self, Blob*& other) {
    self = ThisBlob(v);
    if (!self || !CheckArgCount(v, 1)) return false;
    other = BlobArg(v, 1, "blob");
    return other != nullptr;
}

SQInteger BlobAssign(HSQUIRRELVM v) {
    Blob *self, *source;
    if (!GetThisAndBlobArg(v, self, source)) return SQ_ERROR;
    if (self == source) return 0;
    if (source->size < 1) {
        self->clear();
        return 0;
    }
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        self->resize(source->size);
        std::memcpy(self->buffer, source->buffer, source->size);
        return 0;
    });
}

SQInteger BlobAppend(HSQUIRRELVM v) {
    Blob *self, *source;
    if (!GetThisAndBlobArg(v, self, source)) return SQ_ERROR;
    if (source->size <= 0) return 0;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        const int32_t added = source->size;
        const int64_t total = int64_t{self->size} + added;
        if (total > Blob::MaxCapacity) throw OutOfMemory();
        // Read the source after the reserve: appending a Blob to itself
        // copies from the grown buffer, whose first bytes are the old ones.
        self->reserve(static_cast<int32_t>(total));
        std::memcpy(self->buffer + self->size, source->buffer, added);
        self->size += added;
        return 0;
    });
}

SQInteger BlobConcat(HSQUIRRELVM v) {
    Blob *self, *other;
    if (!GetThisAndBlobArg(v, self, other)) return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        Ref<Blob> result = NewBlobOf(self->buffer, self->size, other->buffer, other->size);
        PushBlobInstance(v, result.get());
        return 1;
    });
}

SQInteger BlobToString(HSQUIRRELVM v) {
    Blob* blob = ThisBlob(v);
    if (!blob) return SQ_ERROR;
    if (blob->size > 0)
        sq_pushstring(v, reinterpret_cast<const SQChar*>(blob->buffer), blob->size);
    else
        sq_pushstring(v, "", 0);
    return 1;
}

SQInteger BlobGet(HSQUIRRELVM v) {
    Blob* blob = ThisBlob(v);
    if (!blob || !CheckArgCount(v, 1)) return SQ_ERROR;
    switch (sq_gettype(v, 2)) {
    case OT_INTEGER: {
        SQInteger index;
        sq_getinteger(v, 2, &index);
        if (index < 0 || index >= blob->size) return ThrowMissingMember(v);
        sq_pushinteger(v, blob->buffer[index]);
        return 1;
    }
    case OT_STRING: {
        const SQChar* name;
        sq_getstring(v, 2, &name);
        if (std::strcmp(name, "size") == 0)
            sq_pushinteger(v, blob->size);
        else if (std::strcmp(name, "capacity") == 0)
            sq_pushinteger(v, blob->capacity);
        else
            return ThrowMissingMember(v);
        return 1;
    }
    default: return ThrowScriptError(v, "Invalid argument %d '%s', expected a string", 1, "index");
    }
}

SQInteger BlobSet(HSQUIRRELVM v) {
    Blob* blob = ThisBlob(v);
    if (!blob || !CheckArgCount(v, 2)) return SQ_ERROR;
    SQInteger value;
    switch (sq_gettype(v, 2)) {
    case OT_INTEGER: {
        SQInteger index;
        sq_getinteger(v, 2, &index);
        if (index < 0 || index >= blob->size) return ThrowMissingMember(v);
        if (!GetIntArg(v, 2, "value", value)) return SQ_ERROR;
        blob->buffer[index] = static_cast<uint8_t>(value);
        return 0;
    }
    case OT_STRING: {
        const SQChar* name;
        sq_getstring(v, 2, &name);
        if (std::strcmp(name, "size") != 0) return ThrowMissingMember(v);
        if (!GetIntArg(v, 2, "value", value)) return SQ_ERROR;
        if (value < 0) return ThrowScriptError(v, "Invalid size");
        return CatchOutOfMemory(v, [&]() -> SQInteger {
            blob->resize(value);
            return 0;
        });
    }
    default: return ThrowScriptError(v, "Invalid argument %d '%s', expected a string", 1, "index");
    }
}

SQInteger BlobToStringMeta(HSQUIRRELVM v) {
    Blob* blob = ThisBlob(v);
    if (!blob) return SQ_ERROR;
    return PushFormattedString(v, "<Blob instance at %p (size = %d, capacity = %d)>", static_cast<void*>(blob),
                               blob->size, blob->capacity);
}

SQInteger BlobNextIndex(HSQUIRRELVM v) {
    Blob* blob = ThisBlob(v);
    if (!blob || !CheckArgCount(v, 1)) return SQ_ERROR;
    int64_t next;
    if (sq_gettype(v, 2) == OT_NULL) {
        next = 0;
    } else {
        SQInteger previous;
        if (!GetIntArg(v, 1, "prev_idx", previous)) return SQ_ERROR;
        next = int64_t{previous} + 1;
    }
    if (next < 0 || next >= blob->size) return 0;
    sq_pushinteger(v, static_cast<SQInteger>(next));
    return 1;
}

SQInteger BlobCloned(HSQUIRRELVM v) {
    Blob* original;
    if (!CheckThis(v, BlobClass) || !CheckArgCount(v, 1) || !(original = BlobArg(v, 1, "original")))
        return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        AttachToThis(v, NewBlobOf(original->buffer, original->size).release());
        return 0;
    });
}

SQInteger BlobFromString(HSQUIRRELVM v) {
    const char* text;
    SQInteger length;
    if (!CheckArgCount(v, 1) || !GetStringArg(v, 1, "string", text, &length)) return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        Ref<Blob> blob = NewBlobOf(reinterpret_cast<const uint8_t*>(text),
                                   static_cast<int32_t>(strnlen(text, static_cast<size_t>(length))));
        PushBlobInstance(v, blob.get());
        return 1;
    });
}

// The dump payload: the name field, the size, the bytes.
SQInteger BlobDump(HSQUIRRELVM v) {
    Blob* blob;
    IStream* stream;
    if (!CheckArgCount(v, 2) || !(blob = BlobArg(v, 1, "instance")) ||
        !(stream = GetOutputStreamArg(v, 2)))
        return SQ_ERROR;
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        // Taken first: dumping a Blob into itself grows it.
        const int32_t size = blob->size;
        bool ok = WritePayloadName(*stream, BlobClass) && WriteInt32(*stream, size);
        if (ok && size > 0) ok = stream->write(blob->buffer, size) == size;
        if (!ok) return ThrowScriptError(v, "Write error");
        return 0;
    });
}

SQInteger BlobLoad(HSQUIRRELVM v) {
    IStream* stream;
    if (!CheckArgCount(v, 1) || !(stream = GetInputStreamArg(v, 1))) return SQ_ERROR;
    int32_t size;
    if (!ReadInt32(*stream, size)) return ThrowScriptError(v, "Read error");
    if (size < 0) return ThrowScriptError(v, "Invalid size");
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        Ref<Blob> blob = ReadNewBlob(*stream, size);
        if (!blob) return ThrowScriptError(v, "Read error");
        PushBlobInstance(v, blob.get());
        return 1;
    });
}

// ---- Registration ---------------------------------------------------------

const ScriptFunction StreamMethods[] = {
    {"isOpen", "Stream.isOpen", StreamQuery<&IStream::isOpen>},
    {"isReadable", "Stream.isReadable", StreamQuery<&IStream::isReadable>},
    {"isWriteable", "Stream.isWriteable", StreamQuery<&IStream::isWriteable>},
    {"close", "Stream.close", StreamClose},
    {"tell", "Stream.tell", StreamTell},
    {"seek", "Stream.seek", StreamSeek},
    {"read", "Stream.read", StreamRead},
    {"write", "Stream.write", StreamWrite},
    {"flush", "Stream.flush", StreamQuery<&IStream::flush>},
    {"eof", "Stream.eof", StreamQuery<&IStream::eof>},
    {"readNumber", "Stream.readNumber", StreamReadNumber},
    {"readString", "Stream.readString", StreamReadString},
    {"writeNumber", "Stream.writeNumber", StreamWriteNumber},
    {"writeString", "Stream.writeString", StreamWriteString},
    {nullptr, nullptr, nullptr},
};

const ScriptConstant StreamConstants[] = {
    {"BEG", 0},
    {"CUR", 1},
    {"END", 2},
    {nullptr, 0},
};

const ScriptFunction BlobMethods[] = {
    {"constructor", "Blob.constructor", BlobConstructor},
    {"getSize", "Blob.getSize", BlobField<&Blob::size>},
    {"getCapacity", "Blob.getCapacity", BlobField<&Blob::capacity>},
    {"clear", "Blob.clear", BlobOperation<&Blob::clear>},
    {"reset", "Blob.reset", BlobReset},
    {"resize", "Blob.resize", BlobResize},
    {"bloat", "Blob.bloat", BlobBloat},
    {"reserve", "Blob.reserve", BlobReserve},
    {"doubleCapacity", "Blob.doubleCapacity", BlobDoubleCapacity},
    {"assign", "Blob.assign", BlobAssign},
    {"append", "Blob.append", BlobAppend},
    {"concat", "Blob.concat", BlobConcat},
    {"swap2", "Blob.swap2", BlobOperation<&Blob::swap2>},
    {"swap4", "Blob.swap4", BlobOperation<&Blob::swap4>},
    {"swap8", "Blob.swap8", BlobOperation<&Blob::swap8>},
    {"toString", "Blob.toString", BlobToString},
    {"_add", "Blob._add", BlobConcat},
    {"_get", "Blob._get", BlobGet},
    {"_set", "Blob._set", BlobSet},
    {"_typeof", "Blob._typeof", ClassTypeOf<BlobClass>},
    {"_tostring", "Blob._tostring", BlobToStringMeta},
    {"_nexti", "Blob._nexti", BlobNextIndex},
    {"_cloned", "Blob._cloned", BlobCloned},
    {nullptr, nullptr, nullptr},
};

const ScriptFunction BlobClassMembers[] = {
    {"FromString", "Blob.FromString", BlobFromString},
    {"_dump", "Blob._dump", BlobDump},
    {"_load", "Blob._load", BlobLoad},
    {nullptr, nullptr, nullptr},
};

ScriptClass* const StreamClasses[] = {&StreamClass, &BlobClass, nullptr};

}  // namespace

ScriptClass StreamClass = {"Stream", type_tag::Stream, nullptr, 0, StreamMethods, nullptr, StreamConstants, {}};
ScriptClass BlobClass = {"Blob", type_tag::Blob, &StreamClass, 0, BlobMethods, BlobClassMembers, nullptr, {}};

const ScriptModule StreamModule = {StreamClasses, nullptr, nullptr};

void PushStreamInstance(HSQUIRRELVM v, IStream* stream) { PushRefInstance(v, StreamClass, stream); }

IStream* GetOpenStreamArg(HSQUIRRELVM v, SQInteger arg, StreamUse use, const char* message) {
    IStream* stream = AsStream(GetInstanceArgData(v, arg, "stream", StreamClass));
    if (!stream) return nullptr;
    if (!stream->isOpen() || !(use == StreamUse::Writing ? stream->isWriteable() : stream->isReadable())) {
        ThrowScriptError(v, "%s", message);
        return nullptr;
    }
    return stream;
}
void PushBlobInstance(HSQUIRRELVM v, Blob* blob) { PushRefInstance(v, BlobClass, blob); }

Blob* GetBlobInstance(HSQUIRRELVM v, SQInteger idx) { return AsBlob(GetInstanceData(v, idx, BlobClass)); }
IStream* GetStreamInstance(HSQUIRRELVM v, SQInteger idx) { return AsStream(GetInstanceData(v, idx, StreamClass)); }
