/*
 * Reads the source one byte at a time and hands out one token per call of next(). next() keeps the
 * previous token, skips blanks and comments, then chooses by the first byte between words,
 * numbers, strings and operators, the longest operator winning. The payload goes into sval, ival
 * or fval, and a token that sets none of them leaves the old values in place, so they mean
 * something only together with tok. The helpers share the read position, and adv() moves it so
 * that line and column stay in step. A malformed literal or comment throws from error(), and that
 * call yields no token.
 */
#include "lexer.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

// Built on the first call and shared afterwards. next() looks words up by spelling, while
// tokenName() searches the same table by code, so a new keyword needs only its enum value and an
// entry here.
static const std::unordered_map<std::string, int>& keywords() {
    static const std::unordered_map<std::string, int> k = {
        {"while", T_WHILE}, {"do", T_DO}, {"if", T_IF}, {"else", T_ELSE}, {"break", T_BREAK},
        {"continue", T_CONTINUE}, {"return", T_RETURN}, {"null", T_NULL}, {"function", T_FUNCTION},
        {"local", T_LOCAL}, {"for", T_FOR}, {"foreach", T_FOREACH}, {"in", T_IN}, {"typeof", T_TYPEOF},
        {"base", T_BASE}, {"delete", T_DELETE}, {"try", T_TRY}, {"catch", T_CATCH}, {"throw", T_THROW},
        {"clone", T_CLONE}, {"yield", T_YIELD}, {"resume", T_RESUME}, {"switch", T_SWITCH},
        {"case", T_CASE}, {"default", T_DEFAULT}, {"this", T_THIS}, {"class", T_CLASS},
        {"extends", T_EXTENDS}, {"constructor", T_CONSTRUCTOR}, {"instanceof", T_INSTANCEOF},
        {"true", T_TRUE}, {"false", T_FALSE}, {"static", T_STATIC}, {"enum", T_ENUM},
        {"const", T_CONST}, {"__LINE__", T_LINE}, {"__FILE__", T_FILE}, {"rawcall", T_RAWCALL}};
    return k;
}

std::string Lexer::tokenName(int t) {
    switch (t) {
    case T_IDENT: return "IDENTIFIER";
    case T_INTEGER: return "INTEGER";
    case T_FLOAT: return "FLOAT";
    case T_STRING: return "STRING_LITERAL";
    case T_EOF: return "EOF";
    case T_EQ: return "==";
    case T_NE: return "!=";
    case T_LE: return "<=";
    case T_GE: return ">=";
    case T_CMP3: return "<=>";
    case T_AND: return "&&";
    case T_OR: return "||";
    case T_INC: return "++";
    case T_DEC: return "--";
    case T_PLUSEQ: return "+=";
    case T_MINUSEQ: return "-=";
    case T_MULEQ: return "*=";
    case T_DIVEQ: return "/=";
    case T_MODEQ: return "%=";
    case T_SHL: return "<<";
    case T_SHR: return ">>";
    case T_USHR: return ">>>";
    case T_NEWSLOT: return "<-";
    case T_DCOLON: return "::";
    case T_ELLIPSIS: return "...";
    case T_ATTR_OPEN: return "</";
    case T_ATTR_CLOSE: return "/>";
    default: break;
    }
    if (t < 256) return std::string(1, (char)t);
    for (auto& kv : keywords())
        if (kv.second == t) return kv.first;
    return "?";
}

// Does nothing at the end of the text, so loops that call it need their own end test. Columns
// count bytes: a two-byte UTF-8 character advances curCol_ by two.
void Lexer::adv() {
    if (atEnd()) return;
    if (src_[pos_] == '\n') {
        curLine_++;
        curCol_ = 1;
    } else {
        curCol_++;
    }
    pos_++;
}

// These tests cover ASCII only. The 0 that peek() gives past the end fails all of them, which is
// what stops the digit and identifier loops there.
static bool isIdStart(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
static bool isDigit(int c) { return c >= '0' && c <= '9'; }
static bool isHex(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only for characters isHex() accepts. Setting bit 0x20 folds upper case to lower: 'F'
// (0x46) becomes 'f' (0x66), giving 5 + 10 = 15.
static int hexVal(int c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

int Lexer::next() {
    prevTok = tok;
    // Taken before blanks are skipped, while curLine_ is still where the last token stopped.
    prevLine = curLine_;
    newlineBefore = false;
    for (;;) {
        int c = peek();
        // Nothing is consumed here, so calling again at the end returns T_EOF again.
        if (atEnd()) {
            line = curLine_; col = curCol_;
            return tok = T_EOF;
        }
        if (c == '\n') { newlineBefore = true; adv(); continue; }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') { adv(); continue; }
        // The skip stops in front of the newline, leaving it for the branch above to set
        // newlineBefore.
        if (c == '#' || (c == '/' && peek(1) == '/')) {
            while (!atEnd() && peek() != '\n') adv();
            continue;
        }
        if (c == '/' && peek(1) == '*') {
            adv(); adv();
            for (;;) {
                // Without this test an unclosed comment would loop forever, since adv() stands
                // still at the end.
                if (atEnd()) error("missing \"*/\" in comment");
                if (peek() == '*' && peek(1) == '/') { adv(); adv(); break; }
                adv();
            }
            continue;
        }
        break;
    }
    line = curLine_; col = curCol_;
    int c = peek();
    if (isIdStart(c)) {
        size_t s = pos_;
        while (isIdStart(peek()) || isDigit(peek())) adv();
        sval.assign(src_, s, pos_ - s);
        auto it = keywords().find(sval);
        if (it != keywords().end()) {
            // Becomes a plain integer holding the line the word starts on, so callers of next()
            // never receive T_LINE.
            if (it->second == T_LINE) { ival = line; return tok = T_INTEGER; }
            return tok = it->second;
        }
        return tok = T_IDENT;
    }
    if (isDigit(c)) return tok = lexNumber();
    // Three-character operators call adv() once before this, and must be tested before their
    // two-character prefixes: "<=>" ahead of "<=", ">>>" ahead of ">>".
    auto two = [&](int t) { adv(); adv(); return tok = t; };
    switch (c) {
    case '"': return tok = lexString('"', false);
    case '\'': return tok = lexString('\'', false);
    case '@':
        // Steps over the '@' because lexString() expects to stand on the opening quote.
        if (peek(1) == '"') { adv(); return tok = lexString('"', true); }
        adv();
        return tok = '@';
    case '=': if (peek(1) == '=') return two(T_EQ); break;
    case '!': if (peek(1) == '=') return two(T_NE); break;
    case '<':
        if (peek(1) == '=' && peek(2) == '>') { adv(); return two(T_CMP3); }
        if (peek(1) == '=') return two(T_LE);
        if (peek(1) == '<') return two(T_SHL);
        if (peek(1) == '-') return two(T_NEWSLOT);
        if (peek(1) == '/') return two(T_ATTR_OPEN);
        break;
    case '>':
        if (peek(1) == '=') return two(T_GE);
        if (peek(1) == '>' && peek(2) == '>') { adv(); return two(T_USHR); }
        if (peek(1) == '>') return two(T_SHR);
        break;
    case '&': if (peek(1) == '&') return two(T_AND); break;
    case '|': if (peek(1) == '|') return two(T_OR); break;
    case '+':
        if (peek(1) == '+') return two(T_INC);
        if (peek(1) == '=') return two(T_PLUSEQ);
        break;
    case '-':
        if (peek(1) == '-') return two(T_DEC);
        if (peek(1) == '=') return two(T_MINUSEQ);
        break;
    case '*': if (peek(1) == '=') return two(T_MULEQ); break;
    case '/':
        if (peek(1) == '=') return two(T_DIVEQ);
        if (peek(1) == '>') return two(T_ATTR_CLOSE);
        break;
    case '%': if (peek(1) == '=') return two(T_MODEQ); break;
    case ':': if (peek(1) == ':') return two(T_DCOLON); break;
    case '.':
        if (peek(1) == '.' && peek(2) == '.') { adv(); return two(T_ELLIPSIS); }
        break;
    default: break;
    }
    // any other byte is a token of its own; the parser rejects it where it does not fit
    adv();
    // peek() returns bytes as 0 to 255, so these codes cannot collide with the named tokens from
    // 256 up.
    return tok = c;
}

int Lexer::lexNumber() {
    size_t s = pos_;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
        adv(); adv();
        uint32_t v = 0;
        int n = 0;
        while (isHex(peek())) {
            v = (v << 4) | (uint32_t)hexVal(peek());
            adv();
            // Eight digits fill the 32 bits of v; the ninth raises the error.
            if (++n > 8) error("too many digits for an Hex number");
        }
        ival = (SQInteger)v;
        return T_INTEGER;
    }
    // A leading 0 means octal only if a digit 0 to 7 follows: 017 gives 1 * 8 + 7 = 15, but 08
    // falls through to the decimal path and gives 8.
    if (peek() == '0' && peek(1) >= '0' && peek(1) <= '7') {
        adv();
        uint32_t v = 0;
        bool bad = false;
        while (isDigit(peek())) {
            if (peek() >= '8') bad = true;
            v = v * 8 + (uint32_t)(peek() - '0');
            adv();
        }
        if (bad) error("invalid octal number");
        ival = (SQInteger)v;
        return T_INTEGER;
    }
    bool isFloat = false;
    while (isDigit(peek())) adv();
    if (peek() == '.') {
        isFloat = true;
        while (isDigit(peek()) || peek() == '.') adv();
    }
    // An exponent makes a float even without a point, so 1e3 is T_FLOAT 1000.
    if (peek() == 'e' || peek() == 'E') {
        isFloat = true;
        adv();
        if (peek() == '+' || peek() == '-') adv();
        if (!isDigit(peek())) error("exponent expected");
        while (isDigit(peek())) adv();
    }
    std::string text(src_, s, pos_ - s);
    if (isFloat) {
        fval = (SQFloat)strtod(text.c_str(), nullptr);
        return T_FLOAT;
    }
    // Unsigned arithmetic wraps modulo 2^32 on long literals: 4294967297 ends up as 1.
    uint32_t v = 0;
    for (char ch : text) v = v * 10 + (uint32_t)(ch - '0');
    ival = (SQInteger)v;
    return T_INTEGER;
}

// Lead byte first, then six bits per continuation byte: 0x20AC becomes E2 82 AC.
static void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xF0 | (cp >> 18));
        out += (char)(0x80 | ((cp >> 12) & 0x3F));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

void Lexer::readEscape(std::string& out) {
    adv();  // the backslash
    int c = peek();
    switch (c) {
    case 't': out += '\t'; break;
    case 'a': out += '\a'; break;
    case 'b': out += '\b'; break;
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case 'v': out += '\v'; break;
    case 'f': out += '\f'; break;
    case '0': out += '\0'; break;
    case '\\': out += '\\'; break;
    case '"': out += '"'; break;
    case '\'': out += '\''; break;
    case 'x': case 'u': case 'U': {
        adv();
        int maxDigits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
        if (!isHex(peek())) error("hexadecimal number expected");
        uint32_t v = 0;
        // Stops early at the first non-hex character, so \x4G is the byte 4 followed by the letter
        // G.
        for (int n = 0; n < maxDigits && isHex(peek()); n++) {
            v = (v << 4) | (uint32_t)hexVal(peek());
            adv();
        }
        if (c == 'x') out += (char)v;
        else appendUtf8(out, v);
        // The digits are already consumed; falling through to the final adv() would swallow the
        // character after them.
        return;
    }
    default: error("unrecognised escaper char");
    }
    adv();
}

int Lexer::lexString(int delim, bool verbatim) {
    adv();  // opening quote
    std::string out;
    for (;;) {
        if (atEnd()) error("unfinished string");
        int c = peek();
        if (c == delim) {
            // In a verbatim string a doubled quote stands for one: @"a""b" yields a"b.
            if (verbatim && peek(1) == delim) { out += (char)delim; adv(); adv(); continue; }
            adv();
            break;
        }
        if (c == '\n' && !verbatim) error("newline in a constant");
        // Escaped quotes are consumed in readEscape(), so they never reach the delimiter test
        // above.
        if (c == '\\' && !verbatim) { readEscape(out); continue; }
        out += (char)c;
        adv();
    }
    if (delim == '\'') {
        if (out.empty()) error("empty constant");
        // The size is in bytes, so a non-ASCII UTF-8 character in single quotes is rejected too.
        if (out.size() > 1) error("constant too long");
        // The signed cast makes bytes from 0x80 up negative: '\xFF' gives -1.
        ival = (SQInteger)(signed char)out[0];
        return T_INTEGER;
    }
    sval = std::move(out);
    return T_STRING;
}
