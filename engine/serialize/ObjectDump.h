#pragma once

// The object dump: script values as a compact little-endian byte format.
// Every value is a 4-byte marker followed by its payload; containers hold
// complete dumps of their elements. A precompiled script is the dump of one
// compiled function.
//
// An instance record is laid out as
//   kInstance          u32, written by DumpValue
//   type tag           u32, the class's tag, written by DumpValue
//   class-name field   i32 length (1 .. kMaxClassNameLength), then the bytes
//                      of the name the class is registered under
//   data               the class's own
// The class's `_dump(instance, stream)` writes the name field and its data
// (the engine's classes write the name with WritePayloadName, from their
// registration); LoadValue reads the tag and the name field, finds the class
// by name, checks its tag and calls its `_load(stream)`, which reads the data
// only.
//
// The reader meets untrusted files: nesting depth and the sizes it reads are
// bounded, buffers grow only as bytes actually arrive, and any malformed
// input is a clean false with the VM stack as it was.

#include <squirrel.h>

#include <cstdint>

#include "io/Stream.h"

namespace dump {
constexpr uint32_t kNull = 0x6A9EDF86;
constexpr uint32_t kTrue = 0x57011F5F;
constexpr uint32_t kFalse = 0x92A5F14E;
constexpr uint32_t kInteger = 0xD214BAED;
constexpr uint32_t kFloat = 0x398FF0C7;
constexpr uint32_t kString = 0x8BC3326D;
constexpr uint32_t kTable = 0x88218321;
constexpr uint32_t kArray = 0xC89200A8;
constexpr uint32_t kFunction = 0x5908B2F8;
constexpr uint32_t kInstance = 0xD89BF8B4;

// Most values one dump may nest, counting the innermost one (so at most
// kMaxDepth - 1 containers around it) and counting dumps that a `_dump` or
// `_load` makes from inside. Deeper values fail in both directions; this also
// stops a table that holds itself from recursing forever.
constexpr int kMaxDepth = 128;
// Longest string the reader accepts (the largest Blob the engine can hold).
constexpr int32_t kMaxStringLength = 1 << 30;
// Longest class name the reader accepts.
constexpr int32_t kMaxClassNameLength = 1024;
// Most elements or pairs one container may claim.
constexpr int32_t kMaxCount = 1 << 26;
// Most bytes one dump may write, counting what its `_dump` members and the
// dumps they make write: a structure that shares its parts is written once
// per reference and could otherwise grow without bound.
constexpr int64_t kMaxWritten = int64_t{256} << 20;
}  // namespace dump

// Writes the value at stack index `index` (negative counts from the top) to
// `stream`. The stack is unchanged afterwards. False when the stream is
// missing or not writeable, the value (or anything inside it) cannot be
// dumped, a write falls short, or the dump would pass kMaxWritten; bytes
// already written stay in the stream.
bool DumpValue(HSQUIRRELVM v, SQInteger index, IStream* stream);

// Reads one value from the stream's position and pushes it. On false nothing
// is left pushed and the stream is wherever reading stopped.
bool LoadValue(HSQUIRRELVM v, IStream* stream);
