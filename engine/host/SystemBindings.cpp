// The system module: time, ticks, random numbers and sleeping, then the
// script-loading, dump and JSON functions.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "core/Clock.h"
#include "script/Binding.h"
#include "host/SystemBindings.h"
#include "host/ScriptLoading.h"
#include "serialize/SerializeBindings.h"

namespace {

// Seconds since 1970: the low 32 bits of the 64-bit time, read as signed.
SQInteger GetTime(HSQUIRRELVM v) {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    sq_pushinteger(v, static_cast<SQInteger>(static_cast<uint32_t>(now)));
    return 1;
}

// The 32-bit tick counter read as signed: negative after about 24.8 days.
SQInteger GetTicks(HSQUIRRELVM v) {
    sq_pushinteger(v, static_cast<SQInteger>(SystemTicks()));
    return 1;
}

// 0 to 32767 from the C generator (seeded once at start-up), whatever the
// library's own RAND_MAX.
SQInteger GetRandom(HSQUIRRELVM v) {
    const long long r = std::rand();
    sq_pushinteger(v, static_cast<SQInteger>(r * 32768 / (static_cast<long long>(RAND_MAX) + 1)));
    return 1;
}

SQInteger ThreadSleep(HSQUIRRELVM v) {
    CheckArgs(v, 1);
    const SQInteger ms = CheckInt(v, 1, "ms");
    // A negative time sleeps not at all.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
}

const ScriptFunction SystemFunctions[] = {
    {"GetTime", Native<GetTime>},
    {"GetTicks", Native<GetTicks>},
    {"GetRandom", Native<GetRandom>},
    {"ThreadSleep", Native<ThreadSleep>},
    {"CompileString", Native<CompileString>},
    {"CompileBlob", Native<CompileBlob>},
    {"CompileStream", Native<CompileStream>},
    {"EvaluateScript", Native<EvaluateScript>},
    {"RequireScript", Native<RequireScript>},
    {"GetLoadedScripts", Native<GetLoadedScripts>},
    {"DumpObject", Native<DumpObject>},
    {"LoadObject", Native<LoadObject>},
    {"ObjectToJSON", Native<ObjectToJSON>},
    {},
};

}  // namespace

const ScriptModule SystemModule = {nullptr, SystemFunctions, nullptr};
