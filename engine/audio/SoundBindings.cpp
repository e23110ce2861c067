/*
 * Exposes sounds and the master volume to Squirrel scripts. The loaders share LoadSoundInstance,
 * which checks the arguments, obtains a stream, calls the given native loader and wraps the result
 * in a script instance. Methods and member access then fetch the native object from `this` and
 * forward to ISound. The tables at the end bind the script names to these functions and gather
 * them into the module.
 */
#include "audio/SoundBindings.h"

#include <cstring>

#include "audio/AudioDevice.h"
#include "audio/Sound.h"
#include "io/File.h"
#include "io/StreamBindings.h"
#include "script/TypeTags.h"

SQInteger LoadSoundInstance(HSQUIRRELVM v, const ScriptClass& cls, SoundLoader load, bool fromFile,
                            bool streamingFlag) {
    CheckArgsAtLeast(v, 1);
    const char* filename = fromFile ? CheckString(v, 1, "filename") : nullptr;
    IStream* stream = fromFile ? nullptr : &CheckInstance<IStream>(v, 1, "stream", StreamClass);
    // The tests run from left to right, so a missing second argument means false, and a loader
    // without the flag never looks at it.
    const bool streaming = streamingFlag && ArgCount(v) >= 2 && CheckBool(v, 2, "streaming");

    // Declared out here so that an opened file lives until the function returns. A sound that
    // needs the stream for longer has to hold its own reference, as a streamed Sound does.
    Ref<IStream> file;
    if (fromFile) {
        file = Ref<IStream>::adopt(FsOpenFile(filename, File::In));
        if (!file) RaiseScriptError(v, "Could not open file");
        stream = file.get();
    }
    // Adopting takes over the one reference that the loader returned, without adding another; it
    // is given back when this function ends.
    const Ref<IRefCounted> object = Ref<IRefCounted>::adopt(load(stream, streaming));
    if (!object) RaiseScriptError(v, "Could not load sound");
    PushRefInstance(v, cls, object.get());
    return 1;
}

const char* CheckMemberKey(HSQUIRRELVM v, SQInteger argCount) {
    CheckArgs(v, argCount);
    return CheckString(v, 1, "index");
}

namespace {

ISound& ThisSound(HSQUIRRELVM v) { return CheckThis<ISound>(v, SoundClass); }

// play, stop and reset: no arguments looked at, nothing returned.
template <void (ISound::*Action)()>
SQInteger SoundAction(HSQUIRRELVM v) {
    (ThisSound(v).*Action)();
    return 0;
}

// isPlaying and isSeekable.
template <bool (ISound::*Query)()>
SQInteger SoundQuery(HSQUIRRELVM v) {
    sq_pushbool(v, (ThisSound(v).*Query)() ? SQTrue : SQFalse);
    return 1;
}

// Properties are looked up by name on every access, and an unknown key goes to ThrowMissingMember.
// Length can be read here but has no counterpart in SoundSet, so assigning to it counts as a
// missing member.
SQInteger SoundGet(HSQUIRRELVM v) {
    ISound& sound = ThisSound(v);
    const char* key = CheckMemberKey(v, 1);
    if (std::strcmp(key, "length") == 0)
        sq_pushinteger(v, sound.getLength());
    else if (std::strcmp(key, "repeat") == 0)
        sq_pushbool(v, sound.getRepeat() ? SQTrue : SQFalse);
    else if (std::strcmp(key, "volume") == 0)
        sq_pushinteger(v, sound.getVolume());
    else if (std::strcmp(key, "position") == 0)
        sq_pushinteger(v, sound.getPosition());
    else
        return ThrowMissingMember(v);
    return 1;
}

SQInteger SoundSet(HSQUIRRELVM v) {
    ISound& sound = ThisSound(v);
    const char* key = CheckMemberKey(v, 2);
    // Repeat is handled apart because it takes a bool. The two integer properties only select a
    // setter, so an unknown key is reported before the value is examined.
    if (std::strcmp(key, "repeat") == 0) {
        sound.setRepeat(CheckBool(v, 2, "value"));
        return 0;
    }
    void (ISound::*setter)(int32_t);
    if (std::strcmp(key, "volume") == 0)
        setter = &ISound::setVolume;
    else if (std::strcmp(key, "position") == 0)
        setter = &ISound::setPosition;
    else
        return ThrowMissingMember(v);
    (sound.*setter)(CheckExactInt(v, 2, "value"));
    return 0;
}

// SoundLoader returns an IRefCounted pointer, and a function returning Sound* does not convert to
// that type. This wrapper converts the result instead.
IRefCounted* LoadNativeSound(IStream* stream, bool streaming) { return LoadSound(stream, streaming); }

SQInteger SoundLoad(HSQUIRRELVM v) { return LoadSoundInstance(v, SoundClass, LoadNativeSound, true, true); }

SQInteger SoundLoadFromStream(HSQUIRRELVM v) {
    return LoadSoundInstance(v, SoundClass, LoadNativeSound, false, true);
}

// The same template serves several methods, with the ISound member as its parameter. New entries
// belong before the empty one that closes the table.
const ScriptFunction SoundMethods[] = {
    {"play", Native<SoundAction<&ISound::play>>},
    {"stop", Native<SoundAction<&ISound::stop>>},
    {"reset", Native<SoundAction<&ISound::reset>>},
    {"isPlaying", Native<SoundQuery<&ISound::isPlaying>>},
    {"isSeekable", Native<SoundQuery<&ISound::isSeekable>>},
    {"_get", Native<SoundGet>},
    {"_set", Native<SoundSet>},
    {"_typeof", Native<ClassTypeOf<SoundClass>>},
    {"_tostring", Native<SoundToString<SoundClass>>},
    {},
};

const ScriptFunction SoundClassMembers[] = {
    {"Load", Native<SoundLoad>},
    {"LoadFromStream", Native<SoundLoadFromStream>},
    {},
};

ScriptClass* const SoundClasses[] = {&SoundClass, &SoundEffectClass, nullptr};

// The script functions share their names with the device's: the device's are
// called by their qualified names.
SQInteger SetMasterVolume(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    ::SetMasterVolume(static_cast<int32_t>(CheckExactInt(v, 1, "percent")));
    return 0;
}

SQInteger GetMasterVolume(HSQUIRRELVM v) {
    CheckArgs(v, 0);
    sq_pushinteger(v, ::GetMasterVolume());
    return 1;
}

// Inside this namespace the unqualified names find the script wrappers, which hide the global
// functions of the same name.
const ScriptFunction SoundFunctions[] = {
    {"SetMasterVolume", Native<SetMasterVolume>},
    {"GetMasterVolume", Native<GetMasterVolume>},
    {},
};

}  // namespace

// Defined after the tables it points to; the functions above reach it through the header's extern
// declaration.
ScriptClass SoundClass = {"Sound", type_tag::Sound, nullptr, 0, SoundMethods, SoundClassMembers, nullptr, {}};

// A const object at namespace scope is normally private to its file; the extern declaration in the
// header makes this one visible elsewhere.
const ScriptModule SoundModule = {SoundClasses, SoundFunctions, nullptr};
