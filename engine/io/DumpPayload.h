#pragma once

// Helpers for the class-level `_dump(instance, stream)` and `_load(stream)`
// members: the stream argument checks and the little-endian fields of a
// payload (the object dump writes its own fields with them too).

#include <cstdint>

#include "io/Stream.h"
#include "script/Binding.h"

// Argument `arg` named "stream" as a Stream instance that is open and
// writeable ("Invalid output stream") or readable ("Invalid input stream");
// raises otherwise (see script/Binding.h).
IStream& CheckOutputStream(HSQUIRRELVM v, SQInteger arg);
IStream& CheckInputStream(HSQUIRRELVM v, SQInteger arg);

// Each returns false when the stream transferred fewer bytes than asked.
bool WriteInt32(IStream& stream, int32_t value);
bool ReadInt32(IStream& stream, int32_t& value);
// The class-name field every payload starts with (see serialize/ObjectDump.h):
// the length, then the bytes of the name the class is registered under.
bool WritePayloadName(IStream& stream, const ScriptClass& cls);
// Bytes between the position and the end; -1 when the stream cannot tell.
// Payload readers check a size field against it before allocating.
int64_t StreamRemaining(IStream& stream);
