// Window requests the X server would refuse, through the real engine on a
// real display: a huge icon is scaled down, a huge title cut (between two
// characters of UTF-8), and the game goes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/tests/EngineRun.h"

namespace {

TEST(WindowRequests, HugeIconAndTitleLeaveTheGameRunning) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    EngineRun engine;
    engine.environment.push_back({"SDL_VIDEODRIVER", "x11"});
    engine.write("data/game.script",
                 "function main() {\n"
                 "  OpenWindow(320, 240, false);\n"
                 "  SetWindowIcon(Canvas(4096, 4096));\n"
                 "  SetWindowIcon(Canvas(5000, 3));\n"
                 "  local half = \"x\\xc3\\xa9\"; while (half.len() < (8 << 20)) half += half;\n"
                 "  local title = \"ab\" + half + half;\n"
                 "  SetWindowTitle(title);\n"
                 "  local shown = GetWindowTitle();\n"
                 "  print(\"title \" + shown.len() + \" \" + (shown == title.slice(0, shown.len())));\n"
                 "  SetWindowTitle(\"small\");\n"
                 "  SwapFrameBuffers();\n"
                 "  print(\"still running: \" + GetWindowTitle());\n"
                 "}\n");
    EXPECT_EQ(engine.run(), 0);
    const std::vector<std::string> lines = engine.logLines();
    std::string log;
    for (const std::string& line : lines) log += line + "\n";
    EXPECT_TRUE(ContainsInOrder(lines, {"Debug  : Script output: title 4095 true",
                                        "Debug  : Script output: still running: small"}))
        << log;
}

}  // namespace
