/*
 * Checks the stream arguments of script calls and moves payload fields as single bytes, so the
 * format does not depend on the machine's byte order. A failed or short transfer comes back as
 * false rather than as a raised error.
 */
#include "io/DumpPayload.h"

#include <cstring>

#include "io/StreamBindings.h"

IStream& CheckOutputStream(HSQUIRRELVM v, SQInteger arg) {
    return CheckOpenStream(v, arg, StreamUse::Writing, "Invalid output stream");
}

IStream& CheckInputStream(HSQUIRRELVM v, SQInteger arg) {
    return CheckOpenStream(v, arg, StreamUse::Reading, "Invalid input stream");
}

bool WriteInt32(IStream& stream, int32_t value) {
    uint32_t u = static_cast<uint32_t>(value);
    unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                              static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    return stream.write(bytes, 4) == 4;
}

bool ReadInt32(IStream& stream, int32_t& value) {
    unsigned char bytes[4];
    if (stream.read(bytes, 4) != 4) return false;
    // The bytes 04 03 02 01 give 0x01020304. After a short read value keeps what it held.
    value = static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                                 uint32_t{bytes[3]} << 24);
    return true;
}

bool WritePayloadName(IStream& stream, const ScriptClass& cls) {
    const int32_t length = static_cast<int32_t>(std::strlen(cls.name));
    // The length leaves out the closing zero, and the name is not written when the length field
    // failed.
    return WriteInt32(stream, length) && stream.write(cls.name, length) == length;
}

int64_t StreamRemaining(IStream& stream) {
    const int32_t position = stream.tell();
    const int32_t length = StreamLength(stream);
    // A negative length also ends here, being below any position that passed the first test.
    if (position < 0 || length < position) return -1;
    return length - position;
}
