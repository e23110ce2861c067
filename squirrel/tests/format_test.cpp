// The formatting core on its own, with arguments from a plain list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "format.h"

namespace {

// An argument that no getter accepts, so it drives the type errors.
struct Null {};
using Arg = std::variant<SQInteger, SQFloat, bool, std::string, Null>;

// Each getter returns false and leaves *out untouched when the argument has the wrong type. The
// index is not checked, so callers must keep i below Count().
class ListArgs : public FormatArgs {
public:
    explicit ListArgs(std::vector<Arg> args) : args_(std::move(args)) {}
    int Count() const override { return (int)args_.size(); }
    bool GetInteger(int i, SQInteger* out) const override {
        // Floats lose their fraction and bools become 0 or 1, but a string is refused even if it
        // holds digits: "1" does not pass for %d.
        if (auto p = std::get_if<SQInteger>(&args_[i])) *out = *p;
        else if (auto f = std::get_if<SQFloat>(&args_[i])) *out = TruncateToInteger(*f);
        else if (auto b = std::get_if<bool>(&args_[i])) *out = *b;
        else return false;
        return true;
    }
    bool GetFloat(int i, SQFloat* out) const override {
        // Bools are refused here, unlike in GetInteger. An integer is rounded to the nearest
        // float, so 16777217 becomes 16777216.
        if (auto p = std::get_if<SQFloat>(&args_[i])) *out = *p;
        else if (auto n = std::get_if<SQInteger>(&args_[i])) *out = (SQFloat)*n;
        else return false;
        return true;
    }
    bool GetString(int i, const char** out) const override {
        auto p = std::get_if<std::string>(&args_[i]);
        // Points into args_, so it is valid only while this object lives. No length is passed on,
        // which is why text after an embedded NUL is lost.
        if (p) *out = p->c_str();
        return p != nullptr;
    }

private:
    std::vector<Arg> args_;
};

std::string Fmt(const std::string& format, std::vector<Arg> args) {
    std::string out;
    // Returns the error text in place of the result and drops any partial output, so tests compare
    // both outcomes as plain strings.
    if (const char* error = FormatText(format.data(), format.size(), ListArgs(std::move(args)), out)) return error;
    return out;
}

TEST(Format, Conversions) {
    // Unsigned conversions see the 32-bit pattern: -42 prints as 4294967296 - 42 = 4294967254. A
    // precision switches off zero padding, so "%08.3d" turns 7 into 007 and then pads with spaces
    // to 8. %c keeps the low byte, so 'A' + 256 is still A.
    const struct {
        const char* format;
        Arg arg;
        const char* expected;
    } cases[] = {
        {"%u", SQInteger(-42), "4294967254"}, {"%x", SQInteger(-42), "ffffffd6"}, {"%o", SQInteger(-42), "37777777726"},
        {"%+05d", SQInteger(7), "+0007"}, {"%08.3d", SQInteger(7), "     007"}, {"%.0d", SQInteger(0), ""},
        {"%#x", SQInteger(0), "0"}, {"%-#8x", SQInteger(255), "0xff    "}, {"%+x", SQInteger(255), "ff"},
        {"%d", SQFloat(-3.99f), "-3"}, {"%x", true, "1"}, {"%c", SQInteger('A' + 256), "A"}, {"%c", SQFloat(65.9f), "A"},
        {"%f", SQInteger(16777217), "16777216.000000"}, {"%.20f", SQFloat(0.1f), "0.10000000149011611938"},
        {"%#.0e", SQFloat(12345.0f), "1.e+04"}, {"%g", SQFloat(-0.0f), "-0"}, {"%05s", std::string("ab"), "   ab"},
        {"%-8.3s", std::string("abcdef"), "abc     "}, {"%.09f", SQFloat(1.0f), "1.000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(Fmt(c.format, {c.arg}), c.expected) << c.format;
}

// Integers and strings are formatted without the C library: every
// combination of flags, width and precision must match what printf writes.
TEST(Format, MatchesPrintf) {
    // 14 flag sets, 4 widths and 6 precisions make 336 specifications, each tried with 50 integer
    // conversions and 3 strings.
    const char* flagSets[] = {"", "-", "+", " ", "#", "0", "-0", "+0", " 0", "#0", "-+", "+ ", "-#", "#-0+ "};
    const char* widths[] = {"", "1", "5", "12"};
    const char* precisions[] = {"", ".", ".0", ".1", ".4", ".11"};
    const SQInteger ints[] = {0, 1, -1, 7, -42, 255, 65535, 123456789, INT32_MAX, INT32_MIN};
    const char* strings[] = {"", "a", "abcdef"};
    for (const char* flags : flagSets)
        for (const char* width : widths)
            for (const char* precision : precisions) {
                // The angle brackets mark the field's edges, so misplaced padding shows up in the
                // failure text.
                std::string base = std::string("<%") + flags + width + precision;
                for (char conv : {'d', 'i', 'u', 'x', 'X'})
                    for (SQInteger n : ints) {
                        std::string f = base + conv + ">";
                        char want[128];
                        // A variadic argument must have the type its conversion reads: int for d
                        // and i, unsigned for u, x and X.
                        if (conv == 'd' || conv == 'i') std::snprintf(want, sizeof want, f.c_str(), (int)n);
                        else std::snprintf(want, sizeof want, f.c_str(), (unsigned)n);
                        EXPECT_EQ(Fmt(f, {n}), want) << f << " " << n;
                    }
                for (const char* str : strings) {
                    std::string f = base + "s>";
                    char want[128];
                    std::snprintf(want, sizeof want, f.c_str(), str);
                    EXPECT_EQ(Fmt(f, {std::string(str)}), want) << f << " '" << str << "'";
                }
            }
}

TEST(Format, KeepsNulBytes) {
    // The explicit lengths are needed because a string built from the bare literal would end at
    // the NUL. The format has 5 bytes and the result 4, since %d becomes one digit.
    EXPECT_EQ(Fmt(std::string("a\0b%d", 5), {SQInteger(5)}), std::string("a\0b5", 4));
    EXPECT_EQ(Fmt("<%c>", {SQInteger(0)}), std::string("<\0>", 3));
    EXPECT_EQ(Fmt("[%s]", {std::string("x\0y", 3)}), "[x]");  // a %s argument ends at its NUL
}

TEST(Format, Errors) {
    // "%100d" appears twice: with no argument the count error wins, with one the width error
    // shows. Digits are counted rather than the value weighed, so "%.099f" is refused while
    // "%.09f" passes in Conversions.
    const struct {
        const char* format;
        std::vector<Arg> args;
        const char* error;
    } cases[] = {
        {"%d %d", {SQInteger(1)}, "not enough parameters for the given format string"},
        // the argument is checked before the specification is read
        {"%q", {}, "not enough parameters for the given format string"},
        {"%100d", {}, "not enough parameters for the given format string"},
        {"abc%", {SQInteger(1)}, "invalid format"},
        {"%5%", {SQInteger(1)}, "invalid format"},
        {"%ld", {SQInteger(1)}, "invalid format"},
        {"%*d", {SQInteger(1)}, "invalid format"},
        {"%1.2.3d", {SQInteger(1)}, "invalid format"},
        {"%100d", {SQInteger(1)}, "width format too long"},
        {"%.099f", {SQInteger(1)}, "precision format too long"},
        {"%d", {std::string("1")}, "integer expected for the specified format"},
        {"%d", {Null{}}, "integer expected for the specified format"},
        {"%f", {true}, "float expected for the specified format"},
        {"%s", {SQInteger(1)}, "string expected for the specified format"},
    };
    for (const auto& c : cases) EXPECT_EQ(Fmt(c.format, c.args), c.error) << c.format;
}

TEST(Format, WideResults) {
    EXPECT_EQ(Fmt("%99d", {SQInteger(1)}).size(), 99u);
    // The float nearest 1e38 lies just below it and has 38 integer digits; with the point and 90
    // decimals that makes 129, so the result outgrows the width of 99.
    EXPECT_EQ(Fmt("%99.90f", {SQFloat(1e38f)}).size(), 129u);
    std::string longArg(5000, 'x');
    EXPECT_EQ(Fmt("<%s>", {longArg}), "<" + longArg + ">");
}

TEST(Format, TruncateToInteger) {
    EXPECT_EQ(TruncateToInteger(-0.5f), 0);
    // The largest float below 2^31, where neighbouring floats are 128 apart.
    EXPECT_EQ(TruncateToInteger(2147483520.0f), 2147483520);
    EXPECT_EQ(TruncateToInteger(-2147483648.0f), INT32_MIN);
    // Out-of-range values and NaN both give INT32_MIN, so that result alone does not tell them
    // from a real -2147483648.
    EXPECT_EQ(TruncateToInteger(3e9f), INT32_MIN);
    EXPECT_EQ(TruncateToInteger(std::numeric_limits<float>::quiet_NaN()), INT32_MIN);
}

}  // namespace
