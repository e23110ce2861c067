// The ZStream script class: incremental zlib compression over Blobs.
#include <vector>

#include "io/StreamBindings.h"
#include "io/ZStream.h"
#include "script/Binding.h"
#include "io/ZStreamBindings.h"
#include "script/TypeTags.h"

// The method table below needs this object, both in the checks and as a template argument of
// ClassTypeOf, while the object's definition needs the method table. Declaring it here breaks that
// circle.
extern ScriptClass ZStreamClass;

namespace {

ZStream& ThisZStream(HSQUIRRELVM v) { return CheckThis<ZStream>(v, ZStreamClass); }

// The script object has no ZStream attached yet, so only its class is checked here; the other
// methods reach the attached stream through ThisZStream.
SQInteger ZStreamConstructor(HSQUIRRELVM v) {
    CheckThisInstanceOf(v, ZStreamClass);
    AttachToThis(v, new ZStream);
    return 0;
}

SQInteger ZStreamGetBufferSize(HSQUIRRELVM v) {
    sq_pushinteger(v, ThisZStream(v).getBufferSize());
    return 1;
}

SQInteger ZStreamSetBufferSize(HSQUIRRELVM v) {
    ZStream& z = ThisZStream(v);
    CheckArgs(v, 1);
    const SQInteger size = CheckInt(v, 1, "size");
    // Zero and negative sizes raise an error before setBufferSize is reached, so the stream keeps
    // its current setting.
    if (size <= 0) RaiseScriptError(v, "Invalid size");
    z.setBufferSize(size);
    return 0;
}

// The output Blob: argument `arg` when given, else a new one held by `made`.
Blob& OutputBlob(HSQUIRRELVM v, SQInteger arg, Ref<Blob>& made) {
    if (ArgCount(v) >= arg) return CheckInstance<Blob>(v, arg, "out", BlobClass);
    // The caller's `made` owns the new Blob, so the returned reference is good only while that Ref
    // lives.
    made = Ref<Blob>::adopt(new Blob);
    return *made;
}

// Returns the given output argument itself, or a new instance around `made`.
SQInteger PushResult(HSQUIRRELVM v, SQInteger outArg, const Ref<Blob>& made) {
    // `made` is empty exactly when the script passed its own output. Stack slot 1 holds `this`, so
    // argument 2 sits in slot 3, hence the added one.
    if (made)
        PushBlobInstance(v, made.get());
    else
        sq_push(v, outArg + 1);
    return 1;
}

template <bool Compressing>
SQInteger ZStreamFeed(HSQUIRRELVM v) {
    ZStream& z = ThisZStream(v);
    CheckArgsAtLeast(v, 1);
    const Blob& data = CheckInstance<Blob>(v, 1, "data", BlobClass);
    Ref<Blob> made;
    Blob& out = OutputBlob(v, 2, made);
    if (data.size == 0) RaiseScriptError(v, "Empty input data");
    // The output is cleared and grown while the input is read: the same Blob
    // as both is read from a copy.
    std::vector<uint8_t> copy;
    const uint8_t* input = data.buffer;
    if (&data == &out) {
        copy.assign(data.buffer, data.buffer + data.size);
        input = copy.data();
    }
    // The two calls take their arguments in opposite order: compress has the input first,
    // decompress the output.
    const bool ok = Compressing ? z.compress(input, data.size, &out) : z.decompress(&out, input, data.size);
    if (!ok) RaiseScriptError(v, Compressing ? "Error compressing" : "Error decompressing");
    return PushResult(v, 2, made);
}

// There is no input here, so the optional output is argument 1, not 2 as in ZStreamFeed.
// OutputBlob and PushResult must be given the same index.
SQInteger ZStreamFinish(HSQUIRRELVM v) {
    ZStream& z = ThisZStream(v);
    Ref<Blob> made;
    Blob& out = OutputBlob(v, 1, made);
    if (!z.finish(&out)) RaiseScriptError(v, "Error finishing");
    return PushResult(v, 1, made);
}

SQInteger ZStreamToString(HSQUIRRELVM v) {
    return PushFormattedString(v, "<ZStream instance at %p)>", static_cast<void*>(&ThisZStream(v)));
}

const ScriptFunction ZStreamMethods[] = {
    {"constructor", Native<ZStreamConstructor>},
    {"getBufferSize", Native<ZStreamGetBufferSize>},
    {"setBufferSize", Native<ZStreamSetBufferSize>},
    {"compress", Native<ZStreamFeed<true>>},
    {"decompress", Native<ZStreamFeed<false>>},
    {"finish", Native<ZStreamFinish>},
    {"_typeof", Native<ClassTypeOf<ZStreamClass>>},
    {"_tostring", Native<ZStreamToString>},
    {},
};

ScriptClass* const ZStreamClasses[] = {&ZStreamClass, nullptr};

}  // namespace

ScriptClass ZStreamClass = {"ZStream", type_tag::ZStream, nullptr, 0, ZStreamMethods, nullptr, nullptr, {}};

// A const object at namespace scope is private to its source file by default; the extern
// declaration in the included header is what lets other files link to it.
const ScriptModule ZStreamModule = {ZStreamClasses, nullptr, nullptr};
