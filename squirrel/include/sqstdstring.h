#ifndef SQSTDSTRING_H
#define SQSTDSTRING_H
#include "squirrel.h"
#ifdef __cplusplus
extern "C" {
#endif

/* A compiled regular expression. sqstd_rex_compile returns NULL and sets
 * *error on a malformed pattern; the text functions take NUL-terminated text
 * (searchrange an explicit end). One expression must not be used by two
 * threads at once: it keeps the sub-expressions of its last search. */
typedef struct SQRex SQRex;

/* One sub-expression of the last successful search: `begin` points into the
 * searched text (NULL when the sub-expression took no part), `len` bytes. */
typedef struct {
    const SQChar *begin;
    SQInteger len;
} SQRexMatch;

SQUIRREL_API SQRex *sqstd_rex_compile(const SQChar *pattern, const SQChar **error);
SQUIRREL_API void sqstd_rex_free(SQRex *exp);
SQUIRREL_API SQBool sqstd_rex_match(SQRex *exp, const SQChar *text);
SQUIRREL_API SQBool sqstd_rex_search(SQRex *exp, const SQChar *text, const SQChar **out_begin, const SQChar **out_end);
SQUIRREL_API SQBool sqstd_rex_searchrange(SQRex *exp, const SQChar *text_begin, const SQChar *text_end,
                                          const SQChar **out_begin, const SQChar **out_end);
SQUIRREL_API SQInteger sqstd_rex_getsubexpcount(SQRex *exp);
SQUIRREL_API SQBool sqstd_rex_getsubexp(SQRex *exp, SQInteger n, SQRexMatch *subexp);

/* Formats the string at nformatstringidx with the values above it, printf
 * style; the result (outlen bytes, NUL-terminated) lives in the scratchpad. */
SQUIRREL_API SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger *outlen, SQChar **output);
/* Adds the string functions and the regexp class to the table on top of the stack. */
SQUIRREL_API SQRESULT sqstd_register_stringlib(HSQUIRRELVM v);

#ifdef __cplusplus
}
#endif
#endif
