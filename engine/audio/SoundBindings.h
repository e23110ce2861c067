#pragma once

// The script classes Sound (tag 500) and SoundEffect (tag 501, in
// SoundEffectBindings.cpp), and what their bindings share.

#include "core/RefCounted.h"
#include "io/Stream.h"
#include "script/Binding.h"

extern ScriptClass SoundClass;
extern ScriptClass SoundEffectClass;

// Makes a native sound object from a stream; null when it cannot.
using SoundLoader = IRefCounted* (*)(IStream* stream, bool streaming);

// The class-level loaders: argument 1 is a file name (`fromFile`) or a
// Stream; argument 2, when `streamingFlag` and present, the bool
// "streaming". Raises "Could not open file" / "Could not load sound", else
// pushes a new instance of `cls`.
SQInteger LoadSoundInstance(HSQUIRRELVM v, const ScriptClass& cls, SoundLoader load, bool fromFile,
                            bool streamingFlag);

// _tostring of both classes: "<Name instance at 0x...)>" with the native
// object's address.
template <ScriptClass& Class>
SQInteger SoundToString(HSQUIRRELVM v) {
    return PushFormattedString(v, "<%s instance at %p)>", Class.name, CheckThisData(v, Class));
}

// The key of `_get` (`argCount` 1) and `_set` (2): a string "index".
const char* CheckMemberKey(HSQUIRRELVM v, SQInteger argCount);

extern const ScriptModule SoundModule;  // Sound, SoundEffect
