/*
 * Drives a log through LogLine and write, then compares the exact bytes found on disk while the
 * log is still open. The fixture gives each of its tests a directory named after the test, so they
 * share no files. Its contents() opens the file anew on each call, so a line still held in a
 * buffer would show as missing. The test of the default log needs no file and collects its lines
 * through a sink instead.
 */
#include "core/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// SetUp makes the directory but only names the log file, so a file at path_ exists only once a
// test or its log creates it.
class LogFile : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("caldra-log-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted run may have left; an old log.txt would fail the test that
        // expects no file.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "log.txt").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The file as it is on disk now: every line must already be flushed.
    std::string contents() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
    std::string path_;
};

// Values chained with << form one line with one prefix and one newline, and a LogLine given no
// level writes as Info.
TEST_F(LogFile, EachLevelHasItsNineCharacterPrefix) {
    Log log;
    log.open(path_.c_str());
    LogLine(log) << "info " << 1;
    LogLine(log, LogLevel::Warning) << "warning";
    LogLine(log, LogLevel::Error) << "error";
    LogLine(log, LogLevel::Debug) << "debug";
    EXPECT_EQ(contents(), "Info   : info 1\nWarning: warning\nError  : error\nDebug  : debug\n");
}

// Empty text still makes a line, and a newline inside the text gets no second prefix. The length
// of 10 carries the bytes after the zero into the string, so the test can show that writing stops
// at the zero.
TEST_F(LogFile, TextIsWrittenAsACString) {
    Log log;
    log.open(path_.c_str());
    LogLine(log) << "";
    LogLine(log) << "two\nlines";
    log.write(LogLevel::Info, std::string("cut\0hidden", 10));
    EXPECT_EQ(contents(), "Info   : \nInfo   : two\nlines\nInfo   : cut\n");
}

// A line is written when its level number is at most the threshold.
TEST_F(LogFile, ThresholdDropsHigherLevels) {
    Log log;
    log.open(path_.c_str());
    log.threshold = static_cast<int>(LogLevel::Warning);
    LogLine(log, LogLevel::Info) << "info";
    LogLine(log, LogLevel::Warning) << "warning";
    LogLine(log, LogLevel::Error) << "error";
    LogLine(log, LogLevel::Debug) << "debug";
    EXPECT_EQ(contents(), "Info   : info\nWarning: warning\n");
}

TEST_F(LogFile, OpenTruncatesAndAnEmptyNameKeepsTheFile) {
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the log opens the file.
    std::ofstream(path_) << "old run\n";
    Log log;
    log.open(path_.c_str());
    EXPECT_EQ(contents(), "");
    log.open("");
    LogLine(log) << "still here";
    EXPECT_EQ(contents(), "Info   : still here\n");
}

TEST_F(LogFile, ReopeningMovesToTheNewFile) {
    const std::string second = (dir_ / "second.txt").string();
    Log log;
    log.open(path_.c_str());
    LogLine(log) << "first";
    log.open(second.c_str());
    LogLine(log) << "second";
    // The first file keeps its line and gains nothing after the switch.
    EXPECT_EQ(contents(), "Info   : first\n");
    std::ifstream in(second);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "Info   : second");
}

TEST_F(LogFile, WithoutAFileLinesAreDropped) {
    Log log;
    LogLine(log, LogLevel::Error) << "nowhere";
    log.open(dir_.string().c_str());  // a directory cannot be opened as the log
    LogLine(log, LogLevel::Error) << "still nowhere";
    EXPECT_FALSE(fs::exists(path_));
}

TEST(LogLineDefault, GoesToTheDefaultLogOnlyWhileItIsSet) {
    Log log;
    std::string seen;
    log.sink = [&](LogLevel level, const std::string& text) {
        seen += std::to_string(static_cast<int>(level)) + ":" + text + ";";
    };
    LogLine() << "before";
    SetDefaultLog(&log);
    LogLine() << "during " << 2;
    // The default is cleared while log still exists, since later tests in this process would
    // otherwise write through a dangling pointer.
    SetDefaultLog(nullptr);
    LogLine() << "after";
    // Without a log argument the level number is 3, unlike LogLine(log), which writes as Info.
    EXPECT_EQ(seen, "3:during 2;");
}

}  // namespace
