#include <cstring>

#include "audio/SoundBindings.h"
#include "audio/SoundEffect.h"
#include "script/TypeTags.h"

namespace {

ISoundEffect* This(HSQUIRRELVM v) { return GetThis<ISoundEffect>(v, SoundEffectClass); }

template <void (ISoundEffect::*Action)()>
SQInteger Act(HSQUIRRELVM v) {
    ISoundEffect* effect = This(v);
    if (!effect) return SQ_ERROR;
    (effect->*Action)();
    return 0;
}

SQInteger Get(HSQUIRRELVM v) {
    ISoundEffect* effect = This(v);
    const char* key;
    if (!effect || !CheckArgCount(v, 1) || !GetStringArg(v, 1, "index", key)) return SQ_ERROR;
    if (std::strcmp(key, "volume") != 0) return ThrowMissingMember(v);
    sq_pushinteger(v, effect->getVolume());
    return 1;
}

SQInteger Set(HSQUIRRELVM v) {
    ISoundEffect* effect = This(v);
    const char* key;
    if (!effect || !CheckArgCount(v, 2) || !GetStringArg(v, 1, "index", key)) return SQ_ERROR;
    if (std::strcmp(key, "volume") != 0) return ThrowMissingMember(v);
    SQInteger volume;
    if (!GetExactIntArg(v, 2, "value", volume)) return SQ_ERROR;
    effect->setVolume(volume);
    return 0;
}

// Effects are always decoded at load; extra loader arguments are ignored.
IRefCounted* LoadNativeEffect(IStream* stream, bool) { return LoadSoundEffect(stream); }

SQInteger Load(HSQUIRRELVM v) { return LoadSoundInstance(v, SoundEffectClass, LoadNativeEffect, true, false); }

SQInteger LoadFromStream(HSQUIRRELVM v) {
    return LoadSoundInstance(v, SoundEffectClass, LoadNativeEffect, false, false);
}

const ScriptFunction SoundEffectMethods[] = {
    {"play", "SoundEffect.play", Act<&ISoundEffect::play>},
    {"stop", "SoundEffect.stop", Act<&ISoundEffect::stop>},
    {"_get", "SoundEffect._get", Get},
    {"_set", "SoundEffect._set", Set},
    {"_typeof", "SoundEffect._typeof", ClassTypeOf<SoundEffectClass>},
    {"_tostring", "SoundEffect._tostring", SoundToString<SoundEffectClass>},
    {nullptr, nullptr, nullptr},
};

const ScriptFunction SoundEffectClassMembers[] = {
    {"Load", "SoundEffect.Load", Load},
    {"LoadFromStream", "SoundEffect.LoadFromStream", LoadFromStream},
    {nullptr, nullptr, nullptr},
};

}  // namespace

ScriptClass SoundEffectClass = {"SoundEffect", type_tag::SoundEffect, nullptr, 0, SoundEffectMethods, SoundEffectClassMembers, nullptr, {}};
