/*
 * Gives the running test its own directory under the system temp path, named after its suite and
 * test; construction empties and creates it, destruction deletes it, and the helpers reach files
 * in it by relative path.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A fresh directory for the running test, removed with the object.
class TempTree {
public:
    TempTree()
        : root_(std::filesystem::temp_directory_path() /
                ("caldra-io-" + std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        // A run that ended before its destructor leaves files behind; removing a missing directory
        // is no error.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~TempTree() { std::filesystem::remove_all(root_); }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path operator/(const std::string& relative) const { return root_ / relative; }

    void put(const std::string& relative, const std::string& content) const {
        // The temporary stream closes with this statement, so a later read sees the full content.
        std::ofstream(root_ / relative, std::ios::binary) << content;
    }
    std::string content(const std::string& relative) const {
        std::ifstream in(root_ / relative, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path root_;
};
