/*
 * Exposes the ISoundEffect interface to Squirrel scripts as a class with two methods and one
 * property, volume. Instance calls resolve their object through ThisEffect, which checks the type,
 * and then forward to the native interface. The two loaders share one helper and differ only in
 * the flag that tells a filename from a stream, and the ScriptClass at the end ties the tables
 * together.
 */
#include <cstring>

#include "audio/SoundBindings.h"
#include "audio/SoundEffect.h"
#include "script/TypeTags.h"

namespace {

ISoundEffect& ThisEffect(HSQUIRRELVM v) { return CheckThis<ISoundEffect>(v, SoundEffectClass); }

template <void (ISoundEffect::*Action)()>
SQInteger SoundEffectAction(HSQUIRRELVM v) {
    (ThisEffect(v).*Action)();
    return 0;
}

SQInteger SoundEffectGet(HSQUIRRELVM v) {
    ISoundEffect& effect = ThisEffect(v);
    if (std::strcmp(CheckMemberKey(v, 1), "volume") != 0) return ThrowMissingMember(v);
    sq_pushinteger(v, effect.getVolume());
    return 1;
}

SQInteger SoundEffectSet(HSQUIRRELVM v) {
    ISoundEffect& effect = ThisEffect(v);
    // The key is tested before the value is read, so assigning null to an unknown name reports a
    // missing member and not a bad value.
    if (std::strcmp(CheckMemberKey(v, 2), "volume") != 0) return ThrowMissingMember(v);
    effect.setVolume(CheckExactInt(v, 2, "value"));
    return 0;
}

// Effects are always decoded at load; extra loader arguments are ignored.
IRefCounted* LoadNativeEffect(IStream* stream, bool) { return LoadSoundEffect(stream); }

SQInteger SoundEffectLoad(HSQUIRRELVM v) {
    return LoadSoundInstance(v, SoundEffectClass, LoadNativeEffect, true, false);
}

SQInteger SoundEffectLoadFromStream(HSQUIRRELVM v) {
    return LoadSoundInstance(v, SoundEffectClass, LoadNativeEffect, false, false);
}

const ScriptFunction SoundEffectMethods[] = {
    {"play", Native<SoundEffectAction<&ISoundEffect::play>>},
    {"stop", Native<SoundEffectAction<&ISoundEffect::stop>>},
    {"_get", Native<SoundEffectGet>},
    {"_set", Native<SoundEffectSet>},
    {"_typeof", Native<ClassTypeOf<SoundEffectClass>>},
    {"_tostring", Native<SoundToString<SoundEffectClass>>},
    {},
};

const ScriptFunction SoundEffectClassMembers[] = {
    {"Load", Native<SoundEffectLoad>},
    {"LoadFromStream", Native<SoundEffectLoadFromStream>},
    {},
};

}  // namespace

ScriptClass SoundEffectClass = {"SoundEffect", type_tag::SoundEffect, nullptr, 0, SoundEffectMethods, SoundEffectClassMembers, nullptr, {}};
