#pragma once

// The script classes Stream (tag 100), Blob (tag 102) and File (tag 101, in
// FileBindings.cpp) and the helpers other modules use to hand streams and
// blobs to scripts.

#include "io/Blob.h"
#include "io/File.h"
#include "script/Binding.h"

extern ScriptClass StreamClass;
extern ScriptClass BlobClass;  // derives from Stream
extern ScriptClass FileClass;  // derives from Stream

// Each pushes a new instance holding one new reference to the object (the
// caller keeps its own and drops it when done); the instance stays on the
// stack top.
void PushStreamInstance(HSQUIRRELVM v, IStream* stream);
void PushBlobInstance(HSQUIRRELVM v, Blob* blob);
void PushFileInstance(HSQUIRRELVM v, File* file);

// Which way a stream argument must be open.
enum class StreamUse { Reading, Writing };
// Argument `arg` named "stream" as a Stream instance (the shared instance
// message otherwise) that is open for `use`; raises `message` when it is
// not (see script/Binding.h).
IStream& CheckOpenStream(HSQUIRRELVM v, SQInteger arg, StreamUse use, const char* message);

// The object held by the value at stack slot `idx`, or null when it is not
// such an instance (or holds no object). Nothing is raised. A Stream check
// accepts Blob and File instances too.
Blob* GetBlobInstance(HSQUIRRELVM v, SQInteger idx);
IStream* GetStreamInstance(HSQUIRRELVM v, SQInteger idx);

extern const ScriptModule StreamModule;  // Stream, Blob
