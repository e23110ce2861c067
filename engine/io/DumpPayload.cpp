#include "io/DumpPayload.h"

#include <cstring>

#include "io/StreamBindings.h"

namespace {

IStream* GetStreamArg(HSQUIRRELVM v, SQInteger arg, bool output) {
    IStream* stream = GetInstanceArg<IStream>(v, arg, "stream", StreamClass);
    if (!stream) return nullptr;
    if (!stream->isOpen() || !(output ? stream->isWriteable() : stream->isReadable())) {
        ThrowScriptError(v, output ? "Invalid output stream" : "Invalid input stream");
        return nullptr;
    }
    return stream;
}

}  // namespace

IStream* GetOutputStreamArg(HSQUIRRELVM v, SQInteger arg) { return GetStreamArg(v, arg, true); }
IStream* GetInputStreamArg(HSQUIRRELVM v, SQInteger arg) { return GetStreamArg(v, arg, false); }

bool WriteInt32(IStream& stream, int32_t value) {
    uint32_t u = static_cast<uint32_t>(value);
    unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                              static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    return stream.write(bytes, 4) == 4;
}

bool ReadInt32(IStream& stream, int32_t& value) {
    unsigned char bytes[4];
    if (stream.read(bytes, 4) != 4) return false;
    value = static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                                 uint32_t{bytes[3]} << 24);
    return true;
}

bool WritePayloadName(IStream& stream, const char* name) {
    int32_t length = static_cast<int32_t>(std::strlen(name));
    return WriteInt32(stream, length) && stream.write(name, length) == length;
}

int64_t StreamRemaining(IStream& stream) {
    const int32_t position = stream.tell();
    const int32_t length = StreamLength(stream);
    if (position < 0 || length < position) return -1;
    return length - position;
}
