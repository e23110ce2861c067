// The ZStream script class: incremental zlib compression over Blobs.
#include <vector>

#include "io/StreamBindings.h"
#include "io/ZStream.h"
#include "script/Binding.h"
#include "io/ZStreamBindings.h"
#include "script/TypeTags.h"

extern ScriptClass ZStreamClass;

namespace {

SQInteger Constructor(HSQUIRRELVM v) {
    if (!CheckThis(v, ZStreamClass)) return SQ_ERROR;
    AttachToThis(v, new ZStream);
    return 0;
}

SQInteger GetBufferSize(HSQUIRRELVM v) {
    ZStream* z = GetThis<ZStream>(v, ZStreamClass);
    if (!z) return SQ_ERROR;
    sq_pushinteger(v, z->getBufferSize());
    return 1;
}

SQInteger SetBufferSize(HSQUIRRELVM v) {
    ZStream* z = GetThis<ZStream>(v, ZStreamClass);
    SQInteger size = 0;
    if (!z || !CheckArgCount(v, 1) || !GetIntArg(v, 1, "size", size)) return SQ_ERROR;
    if (size <= 0) return ThrowScriptError(v, "Invalid size");
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        z->setBufferSize(size);
        return 0;
    });
}

// The optional output Blob at argument `arg`; null with no error raised when
// it is absent, so the caller makes one.
bool GetOutArg(HSQUIRRELVM v, SQInteger arg, Blob*& out) {
    out = nullptr;
    if (ArgCount(v) < arg) return true;
    out = GetInstanceArg<Blob>(v, arg, "out", BlobClass);
    return out != nullptr;
}

// Returns the given output argument itself, or a new instance around `made`.
SQInteger PushResult(HSQUIRRELVM v, SQInteger outArg, Ref<Blob>& made) {
    if (made) {
        PushBlobInstance(v, made.get());
    } else {
        sq_push(v, outArg + 1);
    }
    return 1;
}

SQInteger Feed(HSQUIRRELVM v, bool compressing) {
    ZStream* z = GetThis<ZStream>(v, ZStreamClass);
    if (!z || !CheckArgCountAtLeast(v, 1)) return SQ_ERROR;
    Blob* data = GetInstanceArg<Blob>(v, 1, "data", BlobClass);
    Blob* out = nullptr;
    if (!data || !GetOutArg(v, 2, out)) return SQ_ERROR;
    if (data->size == 0) return ThrowScriptError(v, "Empty input data");
    Ref<Blob> made;
    if (!out) {
        made = Ref<Blob>::adopt(new Blob);
        out = made.get();
    }
    // The output is cleared and grown while the input is read: the same Blob
    // as both is read from a copy.
    std::vector<uint8_t> copy;
    const uint8_t* input = data->buffer;
    if (data == out) {
        copy.assign(data->buffer, data->buffer + data->size);
        input = copy.data();
    }
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        const bool ok = compressing ? z->compress(input, data->size, out) : z->decompress(out, input, data->size);
        if (!ok) return ThrowScriptError(v, compressing ? "Error compressing" : "Error decompressing");
        return PushResult(v, 2, made);
    });
}

SQInteger Compress(HSQUIRRELVM v) { return Feed(v, true); }
SQInteger Decompress(HSQUIRRELVM v) { return Feed(v, false); }

SQInteger Finish(HSQUIRRELVM v) {
    ZStream* z = GetThis<ZStream>(v, ZStreamClass);
    Blob* out = nullptr;
    if (!z || !GetOutArg(v, 1, out)) return SQ_ERROR;
    Ref<Blob> made;
    if (!out) {
        made = Ref<Blob>::adopt(new Blob);
        out = made.get();
    }
    return CatchOutOfMemory(v, [&]() -> SQInteger {
        if (!z->finish(out)) return ThrowScriptError(v, "Error finishing");
        return PushResult(v, 1, made);
    });
}

SQInteger ToString(HSQUIRRELVM v) {
    ZStream* z = GetThis<ZStream>(v, ZStreamClass);
    if (!z) return SQ_ERROR;
    return PushFormattedString(v, "<ZStream instance at %p)>", static_cast<void*>(z));
}

const ScriptFunction ZStreamMethods[] = {
    {"constructor", "ZStream.constructor", Constructor},
    {"getBufferSize", "ZStream.getBufferSize", GetBufferSize},
    {"setBufferSize", "ZStream.setBufferSize", SetBufferSize},
    {"compress", "ZStream.compress", Compress},
    {"decompress", "ZStream.decompress", Decompress},
    {"finish", "ZStream.finish", Finish},
    {"_typeof", "ZStream._typeof", ClassTypeOf<ZStreamClass>},
    {"_tostring", "ZStream._tostring", ToString},
    {nullptr, nullptr, nullptr},
};

ScriptClass* const ZStreamClasses[] = {&ZStreamClass, nullptr};

}  // namespace

ScriptClass ZStreamClass = {"ZStream", type_tag::ZStream, nullptr, 0, ZStreamMethods, nullptr, nullptr, {}};

const ScriptModule ZStreamModule = {ZStreamClasses, nullptr, nullptr};
