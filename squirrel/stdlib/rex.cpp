// Regular expressions with Squirrel's pattern syntax and matching rules.
//
// Matching is deterministic: every node, matched at a position, yields one end
// position or fails; nothing is ever retried. An alternation takes its first
// alternative that matches by itself; a greedy closure repeats its element and,
// after each repetition, stops as soon as the node that follows it in the
// pattern can match at the current position. Sub-expression slots are handed
// out by a running counter: a group records itself only when its number is the
// counter's value; a failed group leaves the counter where it got to, a
// successful one sets it back (a group repeated by a closure rewinds it after
// each repetition, so later repetitions record its inner groups again but not
// the group itself).
//
// The matcher runs on an explicit stack of frames, so neither pattern nesting
// nor subject length reaches the native stack; the parser's recursion is bound
// by kMaxNesting.
#include "rex.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

enum NodeType : uint8_t { N_CHAR, N_ANY, N_CLASS, N_BOL, N_EOL, N_WORDB, N_NWORDB, N_BALANCED, N_GROUP, N_ALT, N_CLOSURE };

struct Node {
    NodeType type;
    bool repeated = false;  // group that is the element of a closure
    unsigned char ch = 0;   // N_CHAR; N_BALANCED: the opening delimiter
    unsigned char close = 0;  // N_BALANCED: the closing delimiter
    int set = -1;           // N_CLASS: index into sets
    int body = -1;          // N_GROUP: first node of its chain; N_CLOSURE: the element
    int capture = -1;       // N_GROUP: sub-expression number, -1 when not capturing
    int capFirst = 0, capEnd = 0;  // N_GROUP: slots of the groups it holds (itself included) are [capFirst, capEnd)
    int min = 0, max = 0;   // N_CLOSURE; max -1 means unbounded
    int alts = -1, nalts = 0;  // N_ALT: alternatives (groups) in altlist[alts..]
    int next = -1;          // next node of the same chain
    int follow = -1;        // node matched after this one (next, or the enclosing construct's follow)
};

using CharSet = std::array<uint64_t, 4>;

constexpr int kMaxNesting = 200;
constexpr int kMaxCount = 1000000000;
constexpr int kFail = -1;
constexpr int kPending = -2;

bool IsPrintable(unsigned char c) { return c >= 32 && c <= 126; }
bool IsSpace(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool IsAlpha(unsigned char c) { return IsUpper(c) || IsLower(c); }
bool IsHex(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsCntrl(unsigned char c) { return c < 32 || c == 127; }
bool IsPunct(unsigned char c) { return IsPrintable(c) && c != ' ' && !IsAlpha(c) && !IsDigit(c); }

void SetAdd(CharSet& s, unsigned c) { s[c >> 6] |= uint64_t(1) << (c & 63); }
bool SetHas(const CharSet& s, unsigned char c) { return (s[c >> 6] >> (c & 63)) & 1; }
void SetInvert(CharSet& s) {
    for (auto& w : s) w = ~w;
}

// Adds the predefined class named by `letter` (\w, \d, ...); false when the
// letter names none.
bool AddNamedClass(CharSet& s, char letter) {
    bool (*pred)(unsigned char) = nullptr;
    bool negate = false;
    switch (letter) {
        case 'a': pred = IsAlpha; break;
        case 'A': pred = IsAlpha; negate = true; break;
        case 'w': case 'W': pred = [](unsigned char c) { return IsAlpha(c) || IsDigit(c) || c == '_'; };
                  negate = letter == 'W'; break;
        case 's': pred = IsSpace; break;
        case 'S': pred = IsSpace; negate = true; break;
        case 'd': pred = IsDigit; break;
        case 'D': pred = IsDigit; negate = true; break;
        case 'x': pred = IsHex; break;
        case 'X': pred = IsHex; negate = true; break;
        case 'c': pred = IsCntrl; break;
        case 'C': pred = IsCntrl; negate = true; break;
        case 'p': pred = IsPunct; break;
        case 'P': pred = IsPunct; negate = true; break;
        case 'l': pred = IsLower; break;
        case 'u': pred = IsUpper; break;
        default: return false;
    }
    for (unsigned c = 0; c < 256; ++c)
        if (pred((unsigned char)c) != negate) SetAdd(s, c);
    return true;
}

bool IsClassLetter(char c) { return c && std::strchr("aAwWsSdDxXcCpPlu", c) != nullptr; }

// \t \n \r \f \v stand for control characters; any other escaped character
// stands for itself.
unsigned char EscapedChar(char e) {
    switch (e) {
        case 't': return '\t';
        case 'n': return '\n';
        case 'r': return '\r';
        case 'f': return '\f';
        case 'v': return '\v';
        default: return (unsigned char)e;
    }
}

struct CompileError {
    const char* message;
};

}  // namespace

struct SQRex {
    std::vector<Node> nodes;
    std::vector<CharSet> sets;
    std::vector<int> altlist;
    int root = -1;
    int ncaptures = 1;

    // Matching state.
    struct Capture {
        ptrdiff_t begin = -1, len = 0;
    };
    std::vector<Capture> caps;
    int counter = 0;
    long steps = 0;
    bool aborted = false;
    const unsigned char* bol = nullptr;  // where the search started: positions and captures count from here
    const unsigned char* end = nullptr;

    struct Frame {
        int node;
        int phase;
        int start;  // position the node was entered at
        int cur;    // group: current position; closure: position after the last repetition
        int child;  // group: chain node being matched; alt: alternative index
        int count;  // closure: repetitions so far; group: whether the counter was in step at entry
        int cap;    // group: slot it records into, -1 if none
        int saved;  // group: counter value right after taking its slot
    };
    std::vector<Frame> stack;

    int Call(int n, int pos);
    int Resume(int inResult);
    int Exec(int n, int pos);
    bool Boundary(int p) const;
    int Balanced(const Node& node, int p) const;
};

namespace {

class Parser {
public:
    Parser(SQRex& rex, const char* p, size_t len) : rex_(rex), p_(p), end_(p + len) {}

    void Parse() {
        int body = ParseList(0);
        if (p_ != end_) throw CompileError{"unexpected character"};
        int root = NewNode(N_GROUP);
        rex_.nodes[root].body = body;
        rex_.nodes[root].capture = 0;
        rex_.nodes[root].capEnd = rex_.ncaptures;
        rex_.root = root;
        SetFollow(root, -1);
    }

private:
    bool AtEnd() const { return p_ == end_; }
    char Peek() const { return AtEnd() ? '\0' : *p_; }

    int NewNode(NodeType t) {
        rex_.nodes.push_back(Node{t});
        return (int)rex_.nodes.size() - 1;
    }

    // list := seq ('|' seq)*
    int ParseList(int depth) {
        if (depth > kMaxNesting) throw CompileError{"too many nested groups"};
        std::vector<int> alts, firsts;
        while (true) {
            firsts.push_back(rex_.ncaptures);
            int chain = ParseSeq(depth);
            alts.push_back(chain);
            if (Peek() != '|' || AtEnd()) break;
            ++p_;
        }
        if (alts.size() == 1) return alts[0];
        int alt = NewNode(N_ALT);
        int first = (int)rex_.altlist.size();
        for (size_t i = 0; i < alts.size(); ++i) {
            int g = NewNode(N_GROUP);
            rex_.nodes[g].body = alts[i];
            rex_.nodes[g].capFirst = firsts[i];
            rex_.nodes[g].capEnd = rex_.ncaptures;  // what follows the alternation comes after all of them
            rex_.altlist.push_back(g);
        }
        rex_.nodes[alt].alts = first;
        rex_.nodes[alt].nalts = (int)alts.size();
        return alt;
    }

    // seq := '^'? element element*   -- the first element may be any character,
    // later ones stop at '|', ')', '*', '+' (a stray one is reported by the caller).
    int ParseSeq(int depth) {
        int head = -1, tail = -1;
        auto append = [&](int n) {
            if (head < 0) head = n;
            else rex_.nodes[tail].next = n;
            tail = n;
        };
        if (!AtEnd() && Peek() == '^') {
            ++p_;
            append(NewNode(N_BOL));
        }
        append(ParseElement(depth));
        while (!AtEnd() && !std::memchr("|)*+", *p_, 4)) append(ParseElement(depth));
        return head;
    }

    int ParseElement(int depth) {
        if (AtEnd()) throw CompileError{"letter expected"};
        unsigned char c = (unsigned char)*p_++;
        int n;
        switch (c) {
            case '(': {
                int capture = -1, first = rex_.ncaptures;
                if (Peek() == '?' && !AtEnd()) {
                    ++p_;
                    if (AtEnd() || *p_ != ':') throw CompileError{"expected paren"};
                    ++p_;
                } else {
                    capture = rex_.ncaptures++;
                }
                int body = ParseList(depth + 1);
                if (AtEnd() || *p_ != ')') throw CompileError{"expected paren"};
                ++p_;
                n = NewNode(N_GROUP);
                rex_.nodes[n].body = body;
                rex_.nodes[n].capture = capture;
                rex_.nodes[n].capFirst = first;
                rex_.nodes[n].capEnd = rex_.ncaptures;
                break;
            }
            case '[': n = ParseClass(); break;
            case '\\': n = ParseEscape(); break;
            case '.': n = NewNode(N_ANY); break;
            case '$': n = NewNode(N_EOL); break;
            default:
                if (!IsPrintable(c)) throw CompileError{"letter expected"};
                n = NewNode(N_CHAR);
                rex_.nodes[n].ch = c;
                break;
        }
        return ParseQuantifier(n);
    }

    int ParseEscape() {
        if (AtEnd()) throw CompileError{"letter expected for argument of escape sequence"};
        char e = *p_++;
        if (e == 'b') return NewNode(N_WORDB);
        if (e == 'B') return NewNode(N_NWORDB);
        if (e == 'm') {  // \mXY: from an X to the Y that balances it
            if (end_ - p_ < 2 || !IsPrintable((unsigned char)p_[0]) || !IsPrintable((unsigned char)p_[1]))
                throw CompileError{"balanced chars expected"};
            int n = NewNode(N_BALANCED);
            rex_.nodes[n].ch = (unsigned char)*p_++;
            rex_.nodes[n].close = (unsigned char)*p_++;
            return n;
        }
        if (IsClassLetter(e)) {
            int n = NewNode(N_CLASS);
            rex_.nodes[n].set = NewSet();
            AddNamedClass(rex_.sets[rex_.nodes[n].set], e);
            return n;
        }
        if (!IsPrintable((unsigned char)e)) throw CompileError{"letter expected"};
        int n = NewNode(N_CHAR);
        rex_.nodes[n].ch = EscapedChar(e);
        return n;
    }

    int NewSet() {
        rex_.sets.push_back(CharSet{});
        return (int)rex_.sets.size() - 1;
    }

    // One character of a class (after '[' or '-'): a plain printable character
    // or an escape. Sets *named when the escape names a predefined class.
    unsigned char ClassChar(bool* named, char* letter) {
        *named = false;
        if (AtEnd()) throw CompileError{"letter expected"};
        char c = *p_++;
        if (c == '\\') {
            if (AtEnd()) throw CompileError{"letter expected for argument of escape sequence"};
            char e = *p_++;
            if (IsClassLetter(e)) {
                *named = true;
                *letter = e;
                return 0;
            }
            if (!IsPrintable((unsigned char)e)) throw CompileError{"letter expected"};
            return EscapedChar(e);
        }
        if (!IsPrintable((unsigned char)c)) throw CompileError{"letter expected"};
        return (unsigned char)c;
    }

    int ParseClass() {
        bool negate = false;
        if (!AtEnd() && *p_ == '^') {
            negate = true;
            ++p_;
        }
        if (!AtEnd() && *p_ == ']') throw CompileError{"empty class"};
        int set = NewSet();
        while (true) {
            if (AtEnd()) throw CompileError{"letter expected"};
            if (*p_ == ']') {
                ++p_;
                break;
            }
            bool named;
            char letter = 0;
            unsigned char lo = ClassChar(&named, &letter);
            if (named) {
                if (!AtEnd() && *p_ == '-') throw CompileError{"invalid range"};
                AddNamedClass(rex_.sets[set], letter);
                continue;
            }
            if (!AtEnd() && *p_ == '-') {
                ++p_;
                if (!AtEnd() && *p_ == ']') throw CompileError{"invalid range"};
                unsigned char hi = ClassChar(&named, &letter);
                if (named || hi < lo) throw CompileError{"invalid range"};
                for (unsigned c = lo; c <= hi; ++c) SetAdd(rex_.sets[set], c);
            } else {
                SetAdd(rex_.sets[set], lo);
            }
        }
        if (negate) SetInvert(rex_.sets[set]);
        int n = NewNode(N_CLASS);
        rex_.nodes[n].set = set;
        return n;
    }

    int ParseNumber() {
        if (AtEnd() || !IsDigit((unsigned char)*p_)) throw CompileError{"number expected"};
        long v = 0;
        while (!AtEnd() && IsDigit((unsigned char)*p_)) {
            v = v * 10 + (*p_++ - '0');
            if (v > kMaxCount) throw CompileError{"repetition count too large"};
        }
        return (int)v;
    }

    int ParseQuantifier(int elem) {
        if (AtEnd()) return elem;
        int min, max;
        switch (*p_) {
            case '*': min = 0; max = -1; ++p_; break;
            case '+': min = 1; max = -1; ++p_; break;
            case '?': min = 0; max = 1; ++p_; break;
            case '{':
                ++p_;
                min = ParseNumber();
                if (!AtEnd() && *p_ == '}') {
                    max = min;
                } else if (!AtEnd() && *p_ == ',') {
                    ++p_;
                    max = (!AtEnd() && IsDigit((unsigned char)*p_)) ? ParseNumber() : -1;
                    if (AtEnd() || *p_ != '}') throw CompileError{"expected paren"};
                } else {
                    throw CompileError{", or } expected"};
                }
                ++p_;
                break;
            default: return elem;
        }
        int n = NewNode(N_CLOSURE);
        rex_.nodes[n].body = elem;
        rex_.nodes[n].min = min;
        rex_.nodes[n].max = max;
        if (rex_.nodes[elem].type == N_GROUP) rex_.nodes[elem].repeated = true;
        return n;
    }

    // Links every node of the chain starting at n to what is matched after it.
    void SetFollow(int n, int outer) {
        for (; n >= 0; n = rex_.nodes[n].next) {
            Node& node = rex_.nodes[n];
            node.follow = node.next >= 0 ? node.next : outer;
            int f = node.follow;
            switch (node.type) {
                case N_GROUP: SetFollow(node.body, f); break;
                case N_CLOSURE:
                    rex_.nodes[node.body].follow = f;
                    if (rex_.nodes[node.body].type == N_GROUP) SetFollow(rex_.nodes[node.body].body, f);
                    break;
                case N_ALT:
                    for (int i = 0; i < node.nalts; ++i) {
                        int g = rex_.altlist[node.alts + i];
                        rex_.nodes[g].follow = f;
                        SetFollow(rex_.nodes[g].body, f);
                    }
                    break;
                default: break;
            }
        }
    }

    SQRex& rex_;
    const char* p_;
    const char* end_;
};

}  // namespace

// A boundary lies where a white-space character and a non-white-space one
// meet (looking at the character at p and the one after it), at the start
// before a non-space, or at the end after a non-space.
bool SQRex::Boundary(int p) const {
    int len = (int)(end - bol);
    if (p == len) return p > 0 && !IsSpace(bol[p - 1]);
    if (p == 0 && !IsSpace(bol[0])) return true;
    bool nextSpace = p + 1 < len && IsSpace(bol[p + 1]);
    return IsSpace(bol[p]) != nextSpace;
}

// The end of the balanced text that starts at p with the opening delimiter,
// or kFail when it does not start there or is never closed.
int SQRex::Balanced(const Node& node, int p) const {
    int len = (int)(end - bol);
    if (p >= len || bol[p] != node.ch) return kFail;
    int depth = 0;
    for (; p < len; ++p) {
        if (bol[p] == node.close && depth > 0) {
            if (--depth == 0) return p + 1;
        } else if (bol[p] == node.ch) {
            ++depth;
        }
    }
    return kFail;
}

// Matches a leaf node at once, or pushes a frame for a composite node and
// returns kPending. Positions are offsets from bol.
int SQRex::Call(int n, int pos) {
    if (++steps > kRexStepLimit) {
        aborted = true;
        return kFail;
    }
    const Node& node = nodes[n];
    int len = (int)(end - bol);
    switch (node.type) {
        case N_CHAR: return pos < len && bol[pos] == node.ch ? pos + 1 : kFail;
        case N_ANY: return pos < len ? pos + 1 : kFail;
        case N_CLASS: return pos < len && SetHas(sets[node.set], bol[pos]) ? pos + 1 : kFail;
        case N_BOL: return pos == 0 ? pos : kFail;
        case N_EOL: return pos == len ? pos : kFail;
        case N_WORDB: return Boundary(pos) ? pos : kFail;
        case N_NWORDB: return Boundary(pos) ? kFail : pos;
        case N_BALANCED: return Balanced(node, pos);
        default: break;
    }
    stack.push_back(Frame{n, 0, pos, pos, -1, 0, -1, 0});
    return kPending;
}

// Advances the top frame, given the result of its last child (or kPending
// when the frame has just been pushed). Returns kPending when it pushed a new
// frame, otherwise the frame's own result after popping it.
int SQRex::Resume(int in) {
    size_t top = stack.size() - 1;
    int len = (int)(end - bol);
    while (true) {
        Frame& f = stack[top];
        const Node& node = nodes[f.node];
        int r;
        switch (node.type) {
            case N_GROUP:
                if (f.phase == 0) {
                    f.count = counter == node.capFirst;
                    if (node.capture >= 0 && node.capture == counter) {
                        f.cap = counter++;
                        if (f.cap < (int)caps.size()) caps[f.cap].begin = f.start;
                    }
                    f.saved = counter;
                    f.child = node.body;
                    f.phase = 1;
                } else if (in == kFail) {
                    if (f.cap >= 0 && f.cap < (int)caps.size()) caps[f.cap] = Capture{};
                    stack.pop_back();
                    return kFail;
                } else {
                    f.cur = in;
                    f.child = nodes[f.child].next;
                }
                if (f.child < 0) {
                    // A repeated group rewinds so that its next repetition re-records
                    // its inner groups; one that was in step hands the counter to the
                    // group after it; any other resumes where it took its slot.
                    counter = !node.repeated && f.count ? node.capEnd : f.saved;
                    if (f.cap >= 0 && f.cap < (int)caps.size())
                        caps[f.cap].len = f.cur - caps[f.cap].begin;
                    int result = f.cur;
                    stack.pop_back();
                    return result;
                }
                r = Call(f.child, f.cur);
                break;
            case N_ALT:
                if (f.phase == 0) {
                    f.phase = 1;
                    f.child = 0;
                    f.count = counter == nodes[altlist[node.alts]].capFirst;
                } else if (in != kFail) {
                    stack.pop_back();
                    return in;
                } else if (++f.child == node.nalts) {
                    stack.pop_back();
                    return kFail;
                }
                // In step, each alternative starts at the slots of its own groups.
                if (f.count) counter = nodes[altlist[node.alts + f.child]].capFirst;
                r = Call(altlist[node.alts + f.child], f.start);
                break;
            case N_CLOSURE: {
                auto inRange = [&](int c) { return c >= node.min && (node.max < 0 || c <= node.max); };
                auto finish = [&]() {
                    int result = inRange(f.count) ? f.cur : kFail;
                    stack.pop_back();
                    return result;
                };
                if (f.phase == 1) {  // an element result
                    if (in == kFail) return finish();
                    ++f.count;
                    bool empty = in == f.cur;
                    f.cur = in;
                    if (empty) {
                        // Further repetitions would match the same empty text.
                        if (f.count < node.min && (node.max < 0 || node.min <= node.max)) f.count = node.min;
                        return finish();
                    }
                    int stop = node.follow;
                    if (stop >= 0 && !(nodes[stop].type == N_CLOSURE && nodes[stop].min == 0)) {
                        f.phase = 2;
                        r = Call(stop, f.cur);
                        break;
                    }
                    in = kFail;
                    f.phase = 2;
                    continue;
                }
                if (f.phase == 2) {  // a probe of the following node
                    if (in != kFail && inRange(f.count)) return finish();
                    if (f.cur >= len) return finish();
                }
                if (node.max >= 0 && f.count >= node.max) return finish();
                f.phase = 1;
                r = Call(node.body, f.cur);
                break;
            }
            default: return kFail;  // leaves never have frames
        }
        if (aborted) return kFail;
        if (r == kPending) return kPending;
        in = r;
    }
}

int SQRex::Exec(int n, int pos) {
    stack.clear();
    int r = Call(n, pos);
    if (r != kPending) return r;
    r = Resume(kPending);
    while (!aborted) {
        if (r == kPending) {
            r = Resume(kPending);
            continue;
        }
        if (stack.empty()) return r;
        r = Resume(r);
    }
    stack.clear();
    return kFail;
}

namespace {

void ResetCaptures(SQRex* exp) {
    for (auto& c : exp->caps) c = SQRex::Capture{};
    exp->counter = 0;
}

}  // namespace

SQRex* RexCompile(const char* pattern, size_t len, const char** error) {
    SQRex* exp = new SQRex;
    try {
        Parser(*exp, pattern, len).Parse();
    } catch (const CompileError& e) {
        if (error) *error = e.message;
        delete exp;
        return nullptr;
    }
    exp->caps.resize(exp->ncaptures);
    return exp;
}

RexResult RexSearch(SQRex* exp, const char* bol, const char* end, const char** out_begin, const char** out_end) {
    exp->bol = (const unsigned char*)bol;
    exp->end = (const unsigned char*)end;
    exp->steps = 0;
    exp->aborted = false;
    int len = (int)(end - bol);
    // A match never starts at the very end of the text.
    for (int p = 0; p < len; ++p) {
        ResetCaptures(exp);
        int q = exp->Exec(exp->root, p);
        if (exp->aborted) return RexResult::TooComplex;
        if (q >= 0) {
            if (out_begin) *out_begin = bol + p;
            if (out_end) *out_end = bol + q;
            return RexResult::Match;
        }
    }
    ResetCaptures(exp);
    return RexResult::NoMatch;
}

RexResult RexMatchWhole(SQRex* exp, const char* begin, const char* end) {
    exp->bol = (const unsigned char*)begin;
    exp->end = (const unsigned char*)end;
    exp->steps = 0;
    exp->aborted = false;
    ResetCaptures(exp);
    int q = exp->Exec(exp->root, 0);
    if (exp->aborted) return RexResult::TooComplex;
    return q == (int)(end - begin) ? RexResult::Match : RexResult::NoMatch;
}

bool RexSubexp(SQRex* exp, int n, ptrdiff_t* begin, ptrdiff_t* len) {
    if (n < 0 || n >= exp->ncaptures) return false;
    *begin = exp->caps[n].begin;
    *len = exp->caps[n].begin < 0 ? 0 : exp->caps[n].len;
    return true;
}

SQRex* sqstd_rex_compile(const SQChar* pattern, const SQChar** error) {
    return RexCompile(pattern, std::strlen(pattern), error);
}

void sqstd_rex_free(SQRex* exp) { delete exp; }

SQBool sqstd_rex_match(SQRex* exp, const SQChar* text) {
    return RexMatchWhole(exp, text, text + std::strlen(text)) == RexResult::Match;
}

SQBool sqstd_rex_search(SQRex* exp, const SQChar* text, const SQChar** out_begin, const SQChar** out_end) {
    return sqstd_rex_searchrange(exp, text, text + std::strlen(text), out_begin, out_end);
}

SQBool sqstd_rex_searchrange(SQRex* exp, const SQChar* text_begin, const SQChar* text_end, const SQChar** out_begin,
                             const SQChar** out_end) {
    return RexSearch(exp, text_begin, text_end, out_begin, out_end) == RexResult::Match;
}

SQInteger sqstd_rex_getsubexpcount(SQRex* exp) { return exp->ncaptures; }

SQBool sqstd_rex_getsubexp(SQRex* exp, SQInteger n, SQRexMatch* subexp) {
    ptrdiff_t begin, len;
    if (!RexSubexp(exp, n, &begin, &len)) return SQFalse;
    subexp->begin = begin < 0 ? nullptr : (const SQChar*)exp->bol + begin;
    subexp->len = (SQInteger)len;
    return SQTrue;
}
