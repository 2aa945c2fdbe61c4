/* The C parser: one LALR(1) grammar for GNU C with the MSVC forms, the thread
   statements and the patch-file patterns.

   Interface with the lexer (src/frontend/clexer.l):
   - the parser is pure; it calls the lexer function handed to Cparser::interpret,
     of type `int (*)(YYSTYPE*, YYLTYPE*)`, which returns the next token's number
     (0 or EOF_TOKEN at the end of input) and fills in
       * the semantic value: `loc` for tokens that carry only a location, `str`
         (text and location) for IDENT, QUALIFIER, CST_INT, CST_FLOAT, NAMED_TYPE,
         MSASM, MSATTR and PRAGMA_LINE, `chars` (character values and location)
         for CST_CHAR, CST_WCHAR, CST_STRING and CST_WSTRING; tokens without a
         payload leave it alone;
       * the span: the character offsets from the start of the input at which
         the token starts (`start`) and just past its end (`end`); parse errors
         report their columns from these.
   - pointed-to payloads (locations, texts, character lists) must stay alive for
     the whole run: the tree keeps pointing at them.
*/

%code requires {
#include <cstdint>
#include <string>
#include <vector>

namespace Cabs { struct cabsloc; }

namespace Cparser {
// Character offsets (from the start of the input) covered by a grammar symbol.
struct Span {
  int start;
  int end;
  Span() = default;
  constexpr Span(int s, int e) : start(s), end(e) {}
  // The engine seeds its first location with four ones.
  constexpr Span(int s, int e, int, int) : start(s), end(e) {}
};
// Payload of a token that carries a text and a location.
struct StrTok {
  const std::string* text;
  const Cabs::cabsloc* loc;
};
// Payload of a character or string literal: its decoded character values.
struct CharsTok {
  const std::vector<int64_t>* chars;
  const Cabs::cabsloc* loc;
};
}  // namespace Cparser

// The parser stack grows on demand (as plain memory), so deep nesting and long
// lists do not overflow it; both value types are trivially copyable.
#define YYLTYPE_IS_TRIVIAL 1
#define YYMAXDEPTH 10000000

// A symbol spans from the start of its first part to the end of its last; an
// empty one sits at the end of what precedes it.
#define YYLLOC_DEFAULT(Cur, Rhs, N)                          \
  do {                                                       \
    if (N) {                                                 \
      (Cur).start = YYRHSLOC(Rhs, 1).start;                  \
      (Cur).end = YYRHSLOC(Rhs, N).end;                      \
    } else {                                                 \
      (Cur).start = (Cur).end = YYRHSLOC(Rhs, 0).end;        \
    }                                                        \
  } while (0)
#define YYLOCATION_PRINT(File, Loc) ((void)0)
}

%define api.pure full
%define api.location.type {Cparser::Span}
%define lr.default-reduction consistent
%locations

%union {
  const Cabs::cabsloc* loc;
  Cparser::StrTok str;
  Cparser::CharsTok chars;
}

/* Tokens without a payload, in their fixed order. */
%token EOF_TOKEN 0 "EOF"
%token EQ PLUS_EQ MINUS_EQ STAR_EQ SLASH_EQ PERCENT_EQ AND_EQ PIPE_EQ CIRC_EQ
%token INF_INF_EQ SUP_SUP_EQ ARROW DOT EQ_EQ EXCLAM_EQ INF SUP INF_EQ SUP_EQ
%token SLASH PERCENT PIPE CIRC PIPE_PIPE INF_INF SUP_SUP RPAREN LBRACKET RBRACKET
%token COLON COMMA ELLIPSIS QUEST ELSE LABEL__ BUILTIN_VA_LIST BLOCKATTRIBUTE
%token PRAGMA_EOL AT_NAME

/* Tokens with a payload. */
%token <str> IDENT QUALIFIER
%token <chars> CST_CHAR CST_WCHAR
%token <str> CST_INT CST_FLOAT NAMED_TYPE
%token <chars> CST_STRING CST_WSTRING
%token <loc> CHAR INT BOOL DOUBLE FLOAT VOID INT64 INT32
%token <loc> ENUM STRUCT TYPEDEF UNION SIGNED UNSIGNED LONG SHORT
%token <loc> VOLATILE EXTERN STATIC CONST RESTRICT AUTO REGISTER THREAD
%token <loc> SIZEOF ALIGNOF
%token <loc> PLUS MINUS STAR TILDE AND EXCLAM AND_AND PLUS_PLUS MINUS_MINUS
%token <loc> LPAREN RBRACE LBRACE SEMICOLON
%token <loc> BREAK CONTINUE GOTO RETURN SWITCH CASE DEFAULT WHILE DO FOR IF
%token <loc> TRY EXCEPT FINALLY
%token <loc> TAV_FUN TAV_SPAWN TAV_LINKED
%token <loc> ATTRIBUTE INLINE ASM TYPEOF FUNCTION__ PRETTY_FUNCTION__ BUILTIN_VA_ARG
%token <loc> ATTRIBUTE_USED
%token <loc> BUILTIN_TYPES_COMPAT BUILTIN_OFFSETOF DECLSPEC
%token <str> MSASM MSATTR PRAGMA_LINE
%token <loc> PRAGMA
%token <loc> AT_TRANSFORM AT_TRANSFORMEXPR AT_SPECIFIER AT_EXPR

%code provides {
namespace Cparser {
using LexFn = int (*)(YYSTYPE*, YYLTYPE*);
}
}

%code {
static Cparser::LexFn cparserLex = nullptr;
#define yylex(lval, lloc) cparserLex(lval, lloc)
static void yyerror(YYLTYPE*, const char*) {}
}

%%

interpret:
  %empty
;

%%
