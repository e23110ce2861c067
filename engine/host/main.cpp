// The engine program: opens the log, brings the services up stage by stage,
// reads the command line, enters the game's data directory and hands control
// to the game's startup script. Every path returns 0; log.txt tells how far a
// run got.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "audio/AudioDevice.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/Version.h"
#include "graphics/Video.h"
#include "input/Input.h"
#include "io/FileSystem.h"
#include "host/ScriptHost.h"
#include "host/ScriptLoading.h"

namespace {

// Lives until the process ends: shutdown routines run after main returns,
// and the script host keeps a pointer to it until DeinitScript.
Log engineLog;

// A service stage: announced, started, and on success its shutdown routine
// joins the exit list, so services stop in reverse order at exit.
struct ServiceStage {
    const char* announcement;
    bool (*init)(Log&);
    void (*deinit)();
    const char* failure;
    // When set, a failed init is a Warning and this takes its place.
    bool (*fallback)(Log&) = nullptr;
};

// The services in start-up order. The script VM comes last: module
// registration may rely on every other service being up.
const ServiceStage ServiceStages[] = {
    {"Initialize video", InitVideo, DeinitVideo, "Could not initialize video"},
    // A game runs without a sound device too, on a silent output.
    {"Initialize audio", InitAudio, DeinitAudio, "Could not initialize audio", InitSilentAudio},
    {"Initialize input", InitInput, DeinitInput, "Could not initialize input"},
    {"Initialize script", InitScript, DeinitScript, "Could not initialize script"},
};

struct Options {
    std::string dataDirectory;
    std::string startupName = "game";
    std::vector<std::string> arguments;
};

// Each option takes the next word whatever it looks like; an option that is
// the last word, and every other word, is skipped on its own.
Options ScanOptions(int argc, char** argv) {
    Options options;
    options.dataDirectory = FsEngineRoot() + "/data";
    for (int i = 0; i < argc; ++i) {
        const std::string word = argv[i];
        if (i + 1 >= argc) break;
        if (word == "-data")
            options.dataDirectory = argv[++i];
        else if (word == "-startup")
            options.startupName = argv[++i];
        else if (word == "-arg")
            options.arguments.push_back(argv[++i]);
    }
    return options;
}

const char* const Usage =
    "usage: engine [-data <directory>] [-startup <name>] [-arg <value>]...\n"
    "\n"
    "Runs a Caldra game: the startup script's main(...) gets the -arg values.\n"
    "\n"
    "  -data <directory>  the game's folder (default: data in the directory the\n"
    "                     engine is started from, which a relative value is taken from)\n"
    "  -startup <name>    the startup script without extension (default: game);\n"
    "                     <name>.bytecode is preferred over <name>.script\n"
    "  -arg <value>       a string for the script's main, in order; repeatable\n"
    "  -h, --help         show this text and exit\n"
    "  --version          show the engine's version and exit\n"
    "\n"
    "The engine writes log.txt into the directory it is started from, and finds\n"
    "/common (the window icon: common/system/window_icon.png) there too.\n";

enum class Request { Run, Help, Version };

// -h, --help and --version where an option may stand (not as the value of
// another option, which is taken whatever it looks like).
Request ScanRequest(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-h" || word == "--help") return Request::Help;
        if (word == "--version") return Request::Version;
        if ((word == "-data" || word == "-startup" || word == "-arg") && i + 1 < argc) ++i;
    }
    return Request::Run;
}

void RunGame(const Options& options) {
    bool stale = false;
    const std::string path = FindScriptFile(options.startupName, &stale);
    if (path.empty()) {
        LogLine(engineLog, LogLevel::Error) << "Startup script '" << options.startupName << "' does not exist";
        return;
    }
    // The precompiled form still wins, but an edit of the source that it
    // hides should not go unnoticed.
    if (stale)
        LogLine(engineLog, LogLevel::Warning) << "Startup script '" << path << "' is older than '"
                                              << options.startupName << ScriptExtensions[1]
                                              << "' beside it; the older precompiled form is loaded";
    RunStartupScript(engineLog, path, options.arguments);
}

void Run(int argc, char** argv) {
    LogLine(engineLog) << "Caldra Engine " << EngineVersion;

    LogLine(engineLog) << "Initialize filesystem";
    FsInitRoots();

    LogLine(engineLog) << "Initialize system";
    std::srand(SystemTicks());

    for (const ServiceStage& stage : ServiceStages) {
        LogLine(engineLog) << stage.announcement;
        if (!stage.init(engineLog)) {
            const bool replaced = stage.fallback != nullptr;
            LogLine(engineLog, replaced ? LogLevel::Warning : LogLevel::Error) << stage.failure;
            if (!replaced || !stage.fallback(engineLog)) return;
        }
        std::atexit(stage.deinit);
    }

    LogLine(engineLog) << "Process command line options";
    const Options options = ScanOptions(argc, argv);

    LogLine(engineLog) << "Enter game directory";
    FsSetDataRoot(options.dataDirectory);
    if (!FsChangeDirectory(options.dataDirectory)) {
        LogLine(engineLog, LogLevel::Error) << "Could not enter game directory '" << options.dataDirectory << "'";
        return;
    }

    LogLine(engineLog) << "Run game";
    RunGame(options);
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before the log is opened, so a previous run's log.txt stays.
    switch (ScanRequest(argc, argv)) {
    case Request::Help: std::fputs(Usage, stdout); return 0;
    case Request::Version: std::printf("Caldra Engine %s\n", EngineVersion); return 0;
    case Request::Run: break;
    }
    engineLog.open("log.txt");
    engineLog.threshold = static_cast<int>(LogLevel::Debug);
    engineLog.mirror = stderr;
    // Exceptions are caught for the whole run, not only the game: a failure
    // at any stage ends in one Error line and exit code 0.
    try {
        Run(argc, argv);
    } catch (const std::exception& e) {
        const char* what = e.what();
        LogLine(engineLog, LogLevel::Error) << "Exception caught: " << (what ? what : "N/A");
    } catch (...) {
        LogLine(engineLog, LogLevel::Error) << "Unknown exception caught";
    }
    return 0;
}
