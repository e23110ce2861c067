// The regular-expression engine on its own: syntax errors, how closures and
// alternations divide the subject, sub-expression slots, and that hostile
// patterns and subjects neither overflow the stack nor run unbounded.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rex.h"

namespace {

struct RexDeleter {
    void operator()(SQRex* r) const { sqstd_rex_free(r); }
};
using RexPtr = std::unique_ptr<SQRex, RexDeleter>;

RexPtr Compile(const std::string& pattern, const char** error = nullptr) {
    const char* e = nullptr;
    RexPtr r(RexCompile(pattern.data(), pattern.size(), &e));
    if (error) *error = e;
    return r;
}

// "b..e" of the first match from `start`, or "null".
std::string Search(const std::string& pattern, const std::string& subject, size_t start = 0) {
    RexPtr r = Compile(pattern);
    if (!r) return "compile error";
    const char *b, *e;
    if (RexSearch(r.get(), subject.data() + start, subject.data() + subject.size(), &b, &e) != RexResult::Match)
        return "null";
    return std::to_string(b - subject.data()) + ".." + std::to_string(e - subject.data());
}

bool Match(const std::string& pattern, const std::string& subject) {
    RexPtr r = Compile(pattern);
    return r && RexMatchWhole(r.get(), subject.data(), subject.data() + subject.size()) == RexResult::Match;
}

TEST(Rex, CompileErrors) {
    const struct {
        const char* pattern;
        const char* error;
    } cases[] = {
        {"(a", "expected paren"}, {"(?a)", "expected paren"}, {"()", "expected paren"}, {"(a|)", "expected paren"},
        {"a)", "unexpected character"}, {"a**", "unexpected character"}, {"a{2}*", "unexpected character"},
        {"[a", "letter expected"}, {"[]", "empty class"}, {"[^]", "empty class"}, {"[z-a]", "invalid range"},
        {"[a-]", "invalid range"}, {"[a-\\d]", "invalid range"}, {"[\\d-z]", "invalid range"},
        {"a{", "number expected"}, {"a{,3}", "number expected"}, {"a{1", ", or } expected"}, {"a{1,x}", "expected paren"},
        {"a|", "letter expected"}, {"^", "letter expected"}, {"", "letter expected"},
        {"a\\", "letter expected for argument of escape sequence"}, {"\t", "letter expected"},
        {"caf\xe9", "letter expected"}, {"a{99999999999}", "repetition count too large"},
        {"\\m", "balanced chars expected"}, {"\\m(", "balanced chars expected"}, {"a\\m(\t", "balanced chars expected"},
    };
    for (const auto& c : cases) {
        const char* error = nullptr;
        EXPECT_FALSE(Compile(c.pattern, &error)) << c.pattern;
        EXPECT_STREQ(error, c.error) << c.pattern;
    }
    // a NUL byte inside the pattern is a character like any other unprintable one
    const char* error = nullptr;
    EXPECT_FALSE(Compile(std::string("a\0b", 3), &error));
    EXPECT_STREQ(error, "letter expected");
}

TEST(Rex, AcceptedOddities) {
    for (const char* p : {")", "*a", "+", "{1}", "a|*", "|x", "a||b", "a{3,1}", "a*?", "[-a]", "[\\]]", "x^", "$$", "[[]"})
        EXPECT_TRUE(Compile(p)) << p;
    EXPECT_TRUE(Match(")", ")"));
    EXPECT_TRUE(Match("a||b", "a"));
    EXPECT_FALSE(Match("a||b", "b"));  // the second alternative is "|b"
    EXPECT_TRUE(Match("a||b", "|b"));
    EXPECT_FALSE(Match("a{3,1}", "aaa"));
    EXPECT_EQ(Search("a*?", "aa"), "null");  // '?' after a closure is a literal
}

TEST(Rex, SearchAndMatch) {
    const struct {
        const char* pattern;
        const char* subject;
        size_t start;
        const char* search;
        bool match;
    } cases[] = {
        // a greedy closure stops as soon as the node after it can match
        {"a*a", "aaa", 0, "0..2", false},
        {"a*ab", "aaab", 0, "1..4", false},
        {"a?ab", "ab", 0, "null", false},
        {".*o", "hello world", 0, "0..5", false},
        {"<.*>$", "<a><b>", 0, "3..6", false},
        {"x.*y.*z", "x1y2y3z", 0, "0..7", true},
        {"a*b*c", "aabbc", 0, "0..5", true},
        {"(a|b)*b", "aabb", 0, "0..3", false},
        // alternation never retries
        {"a|ab", "ab", 0, "0..1", false},
        {"(a|ab)c", "abc", 0, "null", false},
        {"ab|a", "ab", 0, "0..2", true},
        // counted closures
        {"a{2,4}", "aaaaaa", 0, "0..4", false},
        {"a{0}", "aaa", 0, "0..0", false},
        {"[0-9]{2,3}", "1 12345", 0, "2..5", false},
        // anchors: ^ is the search start, no match starts at the end
        {"^a", "ba", 1, "1..2", false},
        {"^a", "bba", 1, "null", false},
        {"$", "abc", 0, "null", false},
        {"a*", "", 0, "null", true},
        {"x*", "abc", 2, "2..2", false},
        {"a^b", "a^b", 0, "0..3", true},
        // boundaries compare the character at the position with the next one
        {"\\b\\w+", "  word  ", 0, "5..6", false},
        {"\\bdog", "cat dog", 0, "null", false},
        {"cat\\b", "cat dog", 0, "0..3", false},
        {"a\\b", "a  ", 0, "null", false},
        {"\\B", "ab", 0, "1..1", false},
        // classes and escapes
        {"[^a]+", "a\xe9\xe8" "a", 0, "1..3", false},
        {"\\w+", "\xe9" "ab", 0, "1..3", false},
        {"[a\\-z]+", "x-az", 0, "1..4", false},
        {"\\x+", "0xBEEFy", 0, "0..1", false},
        {"\\v", "a\vb", 0, "1..2", false},
        // \mXY: from an X to the Y that closes it, nested pairs included
        {"\\m()", "f(a, g(b), (c+(d)));", 0, "1..19", false},
        {"\\m()", "f(a, (b)", 0, "5..8", false},
        {"\\m()", "(a))", 0, "0..3", false},
        {"\\m()", "no parens", 0, "null", false},
        {"\\m[]+", "[a][[b]]c", 0, "0..8", false},
        {"x\\m\"\"", "x\"a b\"\"", 0, "0..6", false},
        {"\\m<>", "<a<b>>", 0, "0..6", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Search(c.pattern, c.subject, c.start), c.search) << c.pattern << " on " << c.subject;
        if (c.start == 0) EXPECT_EQ(Match(c.pattern, c.subject), c.match) << c.pattern << " on " << c.subject;
    }
}

// Sub-expressions as "b..e" (empty ones as the engine leaves them).
std::string Captures(const std::string& pattern, const std::string& subject) {
    RexPtr r = Compile(pattern);
    const char *b, *e;
    if (RexSearch(r.get(), subject.data(), subject.data() + subject.size(), &b, &e) != RexResult::Match) return "null";
    std::string out;
    for (int i = 0; i < sqstd_rex_getsubexpcount(r.get()); ++i) {
        ptrdiff_t begin, len;
        if (!RexSubexp(r.get(), i, &begin, &len)) return "bad index";
        if (i) out += ' ';
        out += begin < 0 ? std::string("-") : std::to_string(begin) + ".." + std::to_string(begin + len);
    }
    return out;
}

TEST(Rex, SubExpressions) {
    const struct {
        const char* pattern;
        const char* subject;
        const char* captures;
    } cases[] = {
        {"(\\d+)-(\\d+)", "tel 12-345 x", "4..10 4..6 7..10"},
        {"(a(b(c)))", "xabcx", "1..4 1..4 2..4 3..4"},
        {"(a*)(a*)", "aaa", "0..3 0..1 1..3"},
        // a repeated group keeps its first repetition; its inner groups are re-recorded
        {"(ab)+", "ababx", "0..4 0..2"},
        {"((a)|(b))+", "ab", "0..2 0..1 - 1..2"},
        // probing the group after a closure uses up its slot
        {"(?:ab)+(c)", "ababc", "0..5 -"},
        {"(x)(y)?(z)", "xz", "0..2 0..1 - 1..2"},
        {"(a)|(b)", "b", "0..1 - 0..1"},
        // groups after nested groups and alternations still record
        {"(a(b))(c)", "abc", "0..3 0..2 1..2 2..3"},
        {"(\\w*)(\\d)", "ab12", "0..3 0..2 2..3"},
        {"(?:(a)|(b))(c)", "ac", "0..2 0..1 - 1..2"},
        {"(a)(x)(y)|(b)", "b", "0..1 - - - 0..1"},
    };
    for (const auto& c : cases) EXPECT_EQ(Captures(c.pattern, c.subject), c.captures) << c.pattern;
}

TEST(Rex, CApiUsesTerminatedText) {
    RexPtr r = Compile("(\\d+)");
    const char* text = "ab 42";
    const char *b, *e;
    ASSERT_TRUE(sqstd_rex_search(r.get(), text, &b, &e));
    EXPECT_EQ(b, text + 3);
    EXPECT_EQ(e, text + 5);
    SQRexMatch m;
    ASSERT_TRUE(sqstd_rex_getsubexp(r.get(), 1, &m));
    EXPECT_EQ(m.begin, text + 3);
    EXPECT_EQ(m.len, 2);
    EXPECT_FALSE(sqstd_rex_getsubexp(r.get(), 2, &m));
    EXPECT_TRUE(sqstd_rex_match(r.get(), "123"));
    EXPECT_FALSE(sqstd_rex_match(r.get(), "12a"));
    const char* error = nullptr;
    EXPECT_EQ(sqstd_rex_compile("[", &error), nullptr);
    EXPECT_STREQ(error, "letter expected");
}

TEST(Rex, HostileInputStaysBounded) {
    const char* error = nullptr;
    // deep nesting is refused by the parser instead of recursing
    EXPECT_FALSE(Compile(std::string(100000, '(') + "a" + std::string(100000, ')'), &error));
    EXPECT_STREQ(error, "too many nested groups");
    // long flat patterns: many alternatives, many closures probing each other
    std::string alts;
    for (int i = 0; i < 50000; ++i) alts += "ab|";
    alts += "c";
    EXPECT_TRUE(Match(alts, "c"));
    std::string pluses;
    for (int i = 0; i < 2000; ++i) pluses += "a+";
    EXPECT_EQ(Search(pluses, std::string(4000, 'a')), "0..4000");
    // long subjects
    std::string ab;
    for (int i = 0; i < 200000; ++i) ab += "ab";
    EXPECT_EQ(Search("(ab)+", ab), "0..400000");
    EXPECT_TRUE(Match("(a*)*b", std::string(100000, 'a') + "b"));
    // nested closures whose probes rescan the subject end with TooComplex, not a hang
    RexPtr r = Compile("(?:(?:(?:a*)*)*(?:a*)*(?:a*b))*c");
    std::string s(20000, 'a');
    const char *b, *e;
    RexResult res = RexSearch(r.get(), s.data(), s.data() + s.size(), &b, &e);
    EXPECT_NE(res, RexResult::Match);
}

}  // namespace
