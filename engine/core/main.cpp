// The engine program: opens the log, brings the services up stage by stage,
// reads the command line, enters the game's data directory and hands control
// to the game's startup script. Every path returns 0; log.txt tells how far a
// run got.
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "audio/AudioDevice.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "graphics/Video.h"
#include "input/Input.h"
#include "io/FileSystem.h"
#include "script/ScriptHost.h"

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
};

// The services in start-up order. The script VM comes last: module
// registration may rely on every other service being up.
const ServiceStage ServiceStages[] = {
    {"Initialize video", InitVideo, DeinitVideo, "Could not initialize video"},
    {"Initialize audio", InitAudio, DeinitAudio, "Could not initialize audio"},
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

void RunGame(const Options& options) {
    for (const char* extension : {".bytecode", ".script"}) {
        const std::string path = options.startupName + extension;
        if (FsExists(path)) {
            RunStartupScript(engineLog, path, options.arguments);
            return;
        }
    }
    LogLine(engineLog, LogLevel::Error) << "Startup script '" << options.startupName << "' does not exist";
}

void Run(int argc, char** argv) {
    LogLine(engineLog) << "Caldra Engine " << "2.0.0";

    LogLine(engineLog) << "Initialize filesystem";
    FsInitRoots();

    LogLine(engineLog) << "Initialize system";
    std::srand(SystemTicks());

    for (const ServiceStage& stage : ServiceStages) {
        LogLine(engineLog) << stage.announcement;
        if (!stage.init(engineLog)) {
            LogLine(engineLog, LogLevel::Error) << stage.failure;
            return;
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
