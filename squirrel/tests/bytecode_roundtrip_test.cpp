// Closure serialisation keeps behaviour: every conformance case, compiled,
// written, read back into a fresh VM and run, prints what running its source
// prints, which is the case's expected output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bytecode_test_util.h"

namespace fs = std::filesystem;
using namespace bctest;

namespace {

fs::path SuiteDir() { return fs::path(__FILE__).parent_path() / "../../../shared/squirrel-conformance"; }

std::vector<std::string> Cases() {
    std::vector<std::string> out;
    std::error_code ec;
    fs::path dir = SuiteDir();
    // A missing suite folder gives an empty list instead of an exception, so no case is
    // instantiated.
    if (!fs::is_directory(dir, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
        fs::path p = e.path();
        // replace_extension edits the path in place, so it works on a copy and p still names the
        // script. A script with no .out beside it is left out.
        if (p.extension() == ".nut" && fs::exists(fs::path(p).replace_extension(".out")))
            out.push_back(fs::relative(p, dir).string());
    }
    // Directory iteration order is unspecified; sorting keeps the parameter order the same between
    // runs.
    std::sort(out.begin(), out.end());
    return out;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string TrimTrailingNewlines(std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// Runs with the case's folder as the working directory, as the suite does.
struct InFolder {
    // Initialised before the constructor body runs, so it holds the old folder, which the
    // destructor restores even when an ASSERT leaves the test early.
    fs::path saved = fs::current_path();
    explicit InFolder(const fs::path& dir) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(saved); }
};

class ConformanceRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(ConformanceRoundTrip, PrintsWhatTheSourcePrints) {
    fs::path nut = SuiteDir() / GetParam();
    InFolder in(nut.parent_path());
    std::string code = ReadAll(nut), name = nut.filename().string();

    std::string fromSource;
    {
        Vm vm;
        if (SQ_SUCCEEDED(sq_compilebuffer(vm.v, code.data(), (SQInteger)code.size(), name.c_str(), SQTrue))) vm.Call();
        fromSource = vm.output.out;
    }
    // Stops here if the source run is already wrong, so a later failure points at serialisation.
    // Only this comparison ignores trailing newlines; the one after loading is exact.
    ASSERT_EQ(TrimTrailingNewlines(fromSource), TrimTrailingNewlines(ReadAll(fs::path(nut).replace_extension(".out"))))
        << "fails from source";

    std::string bytes, err;
    {
        // This VM is closed before the reader opens, so only bytes carries the closure across.
        Vm writer;
        ASSERT_TRUE(writer.Compile(code, bytes, err, name.c_str())) << err;
    }
    Vm reader;
    ASSERT_TRUE(Load(reader, bytes, err)) << err;
    // The result is ignored because a case may end in a runtime error; what it printed still has
    // to match.
    reader.Call();
    EXPECT_EQ(reader.output.out, fromSource);
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
    std::string n;
    // Test names may hold only letters, digits and underscores, so "a/b-1.nut" becomes
    // "a_b_1_nut".
    for (char c : info.param) n += std::isalnum((unsigned char)c) ? c : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Suite, ConformanceRoundTrip, ::testing::ValuesIn(Cases()), CaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConformanceRoundTrip);

}  // namespace
