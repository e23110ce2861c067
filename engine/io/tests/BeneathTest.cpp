// Opening beneath a root while the tree changes under it: a directory on the
// way is swapped, again and again, with a link that leaves the root. Each
// open must reach the file inside or fail; never the one outside.
#include "io/Beneath.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "TempTree.h"

namespace fs = std::filesystem;

namespace {

class BeneathRace : public testing::TestWithParam<bool> {};

TEST_P(BeneathRace, SwappedLinkNeverLeadsOutside) {
    TempTree tree;
    fs::create_directories(tree / "root/d");
    fs::create_directories(tree / "outside");
    tree.put("root/d/f", "inside");
    tree.put("outside/f", "outside");
    fs::create_directory_symlink("../outside", tree / "root/alt");

    BeneathRoot root{(tree / "root").string()};
    ASSERT_TRUE(OpenBeneathRoot(root));
    UseBeneathWalkOnly(GetParam());
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        const std::string d = (tree / "root/d").string(), alt = (tree / "root/alt").string();
        while (!done) renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, alt.c_str(), RENAME_EXCHANGE);
    });
    int inside = 0, outside = 0;
    for (int i = 0; i < 20000; ++i) {
        const int fd = OpenBeneath(root, "d/f", O_RDONLY);
        if (fd < 0) continue;
        char text[16] = {};
        const ssize_t got = read(fd, text, sizeof text - 1);
        close(fd);
        (got > 0 && std::string(text) == "inside" ? inside : outside) += 1;
    }
    done = true;
    swapper.join();
    UseBeneathWalkOnly(false);
    CloseBeneathRoot(root);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 0);
}

INSTANTIATE_TEST_SUITE_P(Resolvers, BeneathRace, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Walk" : "Openat2"; });

}  // namespace
