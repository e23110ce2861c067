#include "audio/SoundBindings.h"

#include <cstring>

#include "audio/Sound.h"
#include "io/File.h"
#include "io/StreamBindings.h"
#include "script/TypeTags.h"

SQInteger LoadSoundInstance(HSQUIRRELVM v, const ScriptClass& cls, SoundLoader load, bool fromFile,
                            bool streamingFlag) {
    if (!CheckArgCountAtLeast(v, 1)) return SQ_ERROR;
    const char* filename = nullptr;
    IStream* stream = nullptr;
    if (fromFile ? !GetStringArg(v, 1, "filename", filename)
                 : !(stream = GetInstanceArg<IStream>(v, 1, "stream", StreamClass)))
        return SQ_ERROR;
    bool streaming = false;
    if (streamingFlag && ArgCount(v) >= 2 && !GetBoolArg(v, 2, "streaming", streaming)) return SQ_ERROR;

    Ref<IStream> file;
    if (fromFile) {
        file = Ref<IStream>::adopt(FsOpenFile(filename, File::In));
        if (!file) return ThrowScriptError(v, "Could not open file");
        stream = file.get();
    }
    Ref<IRefCounted> object = Ref<IRefCounted>::adopt(load(stream, streaming));
    if (!object) return ThrowScriptError(v, "Could not load sound");
    PushRefInstance(v, cls, object.get());
    return 1;
}

namespace {

ISound* This(HSQUIRRELVM v) { return GetThis<ISound>(v, SoundClass); }

// play, stop and reset: no arguments looked at, nothing returned.
template <void (ISound::*Action)()>
SQInteger Act(HSQUIRRELVM v) {
    ISound* sound = This(v);
    if (!sound) return SQ_ERROR;
    (sound->*Action)();
    return 0;
}

// isPlaying and isSeekable.
template <bool (ISound::*Query)()>
SQInteger Ask(HSQUIRRELVM v) {
    ISound* sound = This(v);
    if (!sound) return SQ_ERROR;
    sq_pushbool(v, (sound->*Query)() ? SQTrue : SQFalse);
    return 1;
}

SQInteger Get(HSQUIRRELVM v) {
    ISound* sound = This(v);
    const char* key;
    if (!sound || !CheckArgCount(v, 1) || !GetStringArg(v, 1, "index", key)) return SQ_ERROR;
    if (std::strcmp(key, "length") == 0)
        sq_pushinteger(v, sound->getLength());
    else if (std::strcmp(key, "repeat") == 0)
        sq_pushbool(v, sound->getRepeat() ? SQTrue : SQFalse);
    else if (std::strcmp(key, "volume") == 0)
        sq_pushinteger(v, sound->getVolume());
    else if (std::strcmp(key, "position") == 0)
        sq_pushinteger(v, sound->getPosition());
    else
        return ThrowMissingMember(v);
    return 1;
}

SQInteger Set(HSQUIRRELVM v) {
    ISound* sound = This(v);
    const char* key;
    if (!sound || !CheckArgCount(v, 2) || !GetStringArg(v, 1, "index", key)) return SQ_ERROR;
    if (std::strcmp(key, "repeat") == 0) {
        bool repeat;
        if (!GetBoolArg(v, 2, "value", repeat)) return SQ_ERROR;
        sound->setRepeat(repeat);
        return 0;
    }
    void (ISound::*setter)(int32_t);
    if (std::strcmp(key, "volume") == 0)
        setter = &ISound::setVolume;
    else if (std::strcmp(key, "position") == 0)
        setter = &ISound::setPosition;
    else
        return ThrowMissingMember(v);
    SQInteger value;
    if (!GetExactIntArg(v, 2, "value", value)) return SQ_ERROR;
    (sound->*setter)(value);
    return 0;
}

IRefCounted* LoadNativeSound(IStream* stream, bool streaming) { return LoadSound(stream, streaming); }

SQInteger Load(HSQUIRRELVM v) { return LoadSoundInstance(v, SoundClass, LoadNativeSound, true, true); }

SQInteger LoadFromStream(HSQUIRRELVM v) { return LoadSoundInstance(v, SoundClass, LoadNativeSound, false, true); }

const ScriptFunction SoundMethods[] = {
    {"play", "Sound.play", Act<&ISound::play>},
    {"stop", "Sound.stop", Act<&ISound::stop>},
    {"reset", "Sound.reset", Act<&ISound::reset>},
    {"isPlaying", "Sound.isPlaying", Ask<&ISound::isPlaying>},
    {"isSeekable", "Sound.isSeekable", Ask<&ISound::isSeekable>},
    {"_get", "Sound._get", Get},
    {"_set", "Sound._set", Set},
    {"_typeof", "Sound._typeof", ClassTypeOf<SoundClass>},
    {"_tostring", "Sound._tostring", SoundToString<SoundClass>},
    {nullptr, nullptr, nullptr},
};

const ScriptFunction SoundClassMembers[] = {
    {"Load", "Sound.Load", Load},
    {"LoadFromStream", "Sound.LoadFromStream", LoadFromStream},
    {nullptr, nullptr, nullptr},
};

ScriptClass* const SoundClasses[] = {&SoundClass, &SoundEffectClass, nullptr};

SQInteger SetMasterVolumeFunction(HSQUIRRELVM v) {
    SQInteger percent;
    if (!CheckArgCount(v, 1) || !GetExactIntArg(v, 1, "percent", percent)) return SQ_ERROR;
    SetMasterVolume(static_cast<int32_t>(percent));
    return 0;
}

SQInteger GetMasterVolumeFunction(HSQUIRRELVM v) {
    if (!CheckArgCount(v, 0)) return SQ_ERROR;
    sq_pushinteger(v, GetMasterVolume());
    return 1;
}

const ScriptFunction SoundFunctions[] = {
    {"SetMasterVolume", "SetMasterVolume", SetMasterVolumeFunction},
    {"GetMasterVolume", "GetMasterVolume", GetMasterVolumeFunction},
    {nullptr, nullptr, nullptr},
};

}  // namespace

ScriptClass SoundClass = {"Sound", type_tag::Sound, nullptr, 0, SoundMethods, SoundClassMembers, nullptr, {}};

const ScriptModule SoundModule = {SoundClasses, SoundFunctions, nullptr};
