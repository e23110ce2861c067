#include "core/Log.h"

namespace {

// Every prefix is nine characters, so the texts of all lines line up.
const char* Prefix(LogLevel level) {
    switch (level) {
    case LogLevel::Info: return "Info   : ";
    case LogLevel::Warning: return "Warning: ";
    case LogLevel::Error: return "Error  : ";
    case LogLevel::Debug: return "Debug  : ";
    }
    return "Debug  : ";
}

void WriteLine(std::FILE* file, LogLevel level, const char* line) {
    std::fputs(Prefix(level), file);
    std::fputs(line, file);
    std::fputs("\n", file);
    std::fflush(file);
}

Log* defaultLog = nullptr;

}  // namespace

void Log::open(const char* name) {
    if (!name || !*name) return;
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    file_ = std::fopen(name, "w");
}

void Log::write(LogLevel level, const std::string& text) {
    if (static_cast<int>(level) > threshold) return;
    // Written as a C string: text after an embedded NUL is not part of the line.
    const char* line = text.c_str();
    if (sink) sink(level, line);
    if (mirror && (level == LogLevel::Error || level == LogLevel::Warning)) WriteLine(mirror, level, line);
    if (file_) WriteLine(file_, level, line);
}

void SetDefaultLog(Log* log) { defaultLog = log; }
Log* DefaultLog() { return defaultLog; }

LogLine::LogLine() : log_(defaultLog), level_(LogLevel::Debug) {}

LogLine::~LogLine() {
    if (log_) log_->write(level_, text_.str());
}
