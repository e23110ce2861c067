// Lexical analysis: turns source bytes into tokens. Errors are reported by
// throwing CompileError with the position of the offending character.
#pragma once
#include <string>

#include "squirrel.h"

struct CompileError {
    std::string msg;
    int line, col;
};

enum Token {
    T_EOF = 0,
    // single characters use their own code; the rest start above 255
    T_IDENT = 256, T_INTEGER, T_FLOAT, T_STRING,
    T_EQ, T_NE, T_LE, T_GE, T_CMP3, T_AND, T_OR, T_INC, T_DEC,
    T_PLUSEQ, T_MINUSEQ, T_MULEQ, T_DIVEQ, T_MODEQ, T_SHL, T_SHR, T_USHR, T_NEWSLOT,
    T_DCOLON, T_ELLIPSIS, T_ATTR_OPEN, T_ATTR_CLOSE,
    // keywords
    T_WHILE, T_DO, T_IF, T_ELSE, T_BREAK, T_CONTINUE, T_RETURN, T_NULL, T_FUNCTION, T_LOCAL,
    T_FOR, T_FOREACH, T_IN, T_TYPEOF, T_BASE, T_DELETE, T_TRY, T_CATCH, T_THROW, T_CLONE,
    T_YIELD, T_RESUME, T_SWITCH, T_CASE, T_DEFAULT, T_THIS, T_CLASS, T_EXTENDS, T_CONSTRUCTOR,
    T_INSTANCEOF, T_TRUE, T_FALSE, T_STATIC, T_ENUM, T_CONST, T_LINE, T_FILE, T_RAWCALL
};

class Lexer {
public:
    Lexer(std::string src) : src_(std::move(src)) {
        if (src_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;  // a UTF-8 byte-order mark
    }
    int next();  // advances; returns the new token
    int tok = T_EOF;
    int prevTok = T_EOF;  // the token before `tok`
    std::string sval;   // identifier or string contents
    SQInteger ival = 0;
    SQFloat fval = 0;
    int line = 1, col = 1;          // position of the current token's start
    int prevLine = 1;                // line where the previous token ended
    bool newlineBefore = false;      // a line break separates this token from the previous one
    static std::string tokenName(int t);
    // A position to read again from: the current token and everything after it.
    struct Mark {
        size_t pos;
        int curLine, curCol;
        int tok, prevTok;
        std::string sval;
        SQInteger ival;
        SQFloat fval;
        int line, col, prevLine;
        bool newlineBefore;
    };
    Mark mark() const { return {pos_, curLine_, curCol_, tok, prevTok, sval, ival, fval, line, col, prevLine, newlineBefore}; }
    void reset(const Mark& m) {
        pos_ = m.pos; curLine_ = m.curLine; curCol_ = m.curCol; tok = m.tok; prevTok = m.prevTok; sval = m.sval;
        ival = m.ival; fval = m.fval; line = m.line; col = m.col; prevLine = m.prevLine; newlineBefore = m.newlineBefore;
    }
    [[noreturn]] void error(const std::string& m) { throw CompileError{m, curLine_, curCol_}; }

private:
    int peek(int o = 0) const { return pos_ + o < src_.size() ? (unsigned char)src_[pos_ + o] : 0; }
    bool atEnd(int o = 0) const { return pos_ + o >= src_.size(); }
    void adv();
    int lexNumber();
    int lexString(int delim, bool verbatim);
    void readEscape(std::string& out);
    std::string src_;
    size_t pos_ = 0;
    int curLine_ = 1, curCol_ = 1;
};
