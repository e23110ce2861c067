#pragma once

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

enum class LogLevel { Info = 0, Warning = 1, Error = 2, Debug = 3 };

// The engine's one log file: a line per message, a nine-character level
// prefix, flushed after every line so nothing is lost if the process dies.
class Log {
public:
    // Closes the open file (if any) and truncates/creates `name`. On failure
    // the log has no file and every line is dropped.
    void open(const char* name);
    void write(LogLevel level, const std::string& text);

    int threshold = static_cast<int>(LogLevel::Debug);
    // Also receives every line that passes the threshold, file or not (tests
    // read what the engine logged without parsing the file).
    std::function<void(LogLevel, const std::string&)> sink;
    // When set, Error and Warning lines are also written here, prefix
    // included (the engine sets standard error, so a run from a terminal
    // says why it stopped).
    std::FILE* mirror = nullptr;

private:
    std::FILE* file_ = nullptr;
};

// The log a LogLine without one writes to (Debug lines): the engine sets its
// log while a VM is open; none at first.
void SetDefaultLog(Log* log);
Log* DefaultLog();

// Composes one line with stream insertion; the line is written when the
// LogLine goes out of scope.
//   LogLine(log) << "Initialize video";                     // Info
//   LogLine(log, LogLevel::Error) << "Could not open window"; // Error
//   LogLine() << "Script output: " << text;                 // Debug, to the default log
class LogLine {
public:
    explicit LogLine(Log& log, LogLevel level = LogLevel::Info) : log_(&log), level_(level) {}
    LogLine();  // Debug line to the default log (dropped when there is none)
    ~LogLine();
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    template <class T>
    LogLine& operator<<(const T& value) {
        text_ << value;
        return *this;
    }

private:
    Log* log_;
    LogLevel level_;
    std::ostringstream text_;
};
