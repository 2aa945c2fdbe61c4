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
     the whole run: the tree keeps pointing at them. A number's text is a view
     of arena memory and stays a view in the tree; a word's text (identifiers,
     typedef names) is the lexicon's key for the word, alive until the next
     file, and names are copied from it into the tree.

   Semantic values are plain pointers and small structs of pointers (the engine
   copies them as raw memory). A rule that passes its first part on unchanged
   has no action: the engine has copied that part into $$ already, and copying
   it once more through the member (narrower than the whole value) made the
   engine's next copy of the value wait on it, in every reduction of the long
   chains of expression rules. The short lists of right-recursive rules
   (comma lists, specifiers, attributes, pointer levels) are chains of cells
   in source order, each put in front of the rest (see `Cell`); the others
   are vectors gathered back to front and turned around once where they are
   used (the `rev` helpers), so no vector is ever prepended to.
*/

%code requires {
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/cabs.h"
#include "name.h"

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
// A location carried in a semantic value. It is a value, not a pointer into
// the arena: the tree copies every location it keeps, so a location made in
// the arena for each token would be made and dropped by the million.
// `*loc` reads it as a pointer would.
// (Held as raw bytes: a union member needs a trivial default constructor,
// which the location's own default values rule out.)
struct Loc {
  Loc() = default;
  Loc(const Cabs::cabsloc& l) { std::memcpy(raw, &l, sizeof raw); }
  Cabs::cabsloc operator*() const {
    Cabs::cabsloc l;
    std::memcpy(&l, raw, sizeof l);
    return l;
  }
  alignas(Cabs::cabsloc) unsigned char raw[sizeof(Cabs::cabsloc)];
};
static_assert(std::is_trivially_copyable_v<Cabs::cabsloc>);
// Payload of a token that carries a text and a location. A word's text is
// its interned name's, and `word` is that name (null for other texts).
struct StrTok {
  const char* text;  // `size` bytes, not terminated
  uint32_t size;
  Loc loc;
  const Util::Name::Record* word;
  std::string_view view() const { return std::string_view(text, size); }
  Util::Name name() const { return word ? Util::Name::ofRecord(word) : Util::Name(view()); }
};
// An interned name held as raw memory; `*id` reads it.
struct Ident {
  const Util::Name::Record* rec;
  Util::Name operator*() const { return Util::Name::ofRecord(rec); }
};
// Payload of a character or string literal: its decoded character values.
struct CharsTok {
  const std::vector<int64_t>* chars;
  Loc loc;
};

// A list being gathered, in source order: cells in the parse arena, without
// destructors, each put in front of the rest. Most lists the grammar gathers
// hold one element or none (an expression without commas, the specifiers of
// a cast, the attributes of a declarator), and a vector for each cost a heap
// block and a destructor's record; the tree's vector is made once, at its
// length, where the list is used.
template <class T>
struct Cell {
  T head;
  const Cell* next;
};
using ExprList = Cell<const Cabs::expression*>;
using SpecList = Cell<const Cabs::spec_elem*>;
using AttrList = Cell<Cabs::attribute*>;  // each attribute is moved out once
using PtrList = Cell<const AttrList*>;    // a pointer level's attributes

// Values of the grammar's nonterminals.
struct ExpLoc {
  const Cabs::expression* e;
  Loc loc;
};
using Exprs = std::vector<const Cabs::expression*>;
struct ExprsLoc {
  const ExprList* list;
  Loc loc;
};
struct SpecLoc {
  const SpecList* spec;
  Loc loc;
};
struct TSpecLoc {
  const Cabs::typeSpecifier* ts;
  Loc loc;
};
struct ElemLoc {
  const Cabs::spec_elem* e;
  Loc loc;
};
struct DirDecl {
  Ident name;
  const Cabs::decl_type* dt;
};
struct Params {
  std::vector<Cabs::single_name>* list;
  bool va;
};
using OldGroup = std::pair<Cabs::specifier, std::vector<Cabs::name>>;
struct OldParams {
  std::vector<OldGroup>* groups;  // back to front
  bool va;
};
struct PtrLevels {
  const PtrList* levels;  // the first written first
  Loc loc;
};
struct TypeName {
  const SpecList* spec;
  const Cabs::decl_type* dt;
};
struct AbsDecl {
  const Cabs::decl_type* dt;
  const AttrList* attrs;
};
struct BlockVal {
  Cabs::block* blk;
  Loc lbrace;
  Loc rbrace;
};
struct AsmInputs {
  std::vector<Cabs::asm_operand>* inputs;
  std::vector<std::string>* clobbers;  // in order
};
struct ConstLoc {
  const Cabs::constant* c;
  Loc loc;
};
struct StrLoc {
  std::string* s;
  Loc loc;
};
struct PiecesLoc {
  std::vector<const std::vector<int64_t>*>* pieces;
  Loc loc;
};
struct WStrLoc {
  std::vector<int64_t>* chars;
  Loc loc;
};
struct InitElem {
  const Cabs::initwhat* what;
  const Cabs::init_expression* init;
};
struct AttrLoc {
  Cabs::attribute* a;
  Loc loc;
};
// The statements of a block so far, and the count of parenthesised
// expressions when the last of them was added.
struct Items {
  std::vector<const Cabs::statement*>* list;
  std::size_t parens;
};
struct FunHead {
  Loc loc;
  const SpecList* spec;
  Cabs::name* name;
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
%expect 26

%union {
  Cparser::Loc loc;
  Cparser::StrTok str;
  Cparser::CharsTok chars;

  const std::string* name;
  Cparser::Ident ident;
  std::vector<std::string>* strings;
  std::vector<Util::Name>* names;
  Cparser::ExpLoc exp;
  const Cabs::expression* expr;
  Cparser::Exprs* exprs;
  Cparser::ExprsLoc exprsloc;
  Cparser::SpecLoc specloc;
  const Cparser::SpecList* spec;
  Cparser::TSpecLoc tspec;
  Cparser::ElemLoc elem;
  std::vector<Cabs::field_group>* fields;
  std::vector<Cabs::field_member>* members;
  Cabs::field_member* member;
  std::vector<Cabs::enum_item>* enums;
  Cabs::enum_item* enumitem;
  Cabs::name* dname;
  std::vector<Cabs::name>* dnames;
  Cabs::init_name* initname;
  std::vector<Cabs::init_name>* initnames;
  Cparser::DirDecl dirdecl;
  Cparser::Params params;
  Cabs::single_name* single;
  Cparser::OldParams oldparams;
  Cparser::PtrLevels ptr;
  Cparser::TypeName tname;
  Cparser::AbsDecl absdecl;
  const Cabs::decl_type* dtype;
  Cparser::BlockVal blk;
  const Cabs::statement* stmt;
  std::vector<const Cabs::statement*>* stmts;
  Cparser::Items items;
  const Cabs::definition* def;
  std::vector<const Cabs::definition*>* defs;
  const Cabs::for_clause* forc;
  Cabs::attributes* attrs;
  const Cparser::AttrList* alist;
  const Cparser::ExprList* elist;
  Cparser::AttrLoc attr;
  Cabs::attribute* attrv;
  std::optional<Cabs::asm_details>* asmdet;
  std::vector<Cabs::asm_operand>* asmops;
  Cabs::asm_operand* asmop;
  Cparser::AsmInputs asmins;
  Cparser::ConstLoc cst;
  Cparser::StrLoc strc;
  Cparser::PiecesLoc pieces;
  Cparser::WStrLoc wstr;
  Cparser::CharsTok onestr;
  const Cabs::init_expression* init;
  std::vector<Cabs::init_element>* inits;
  Cparser::InitElem initelem;
  const Cabs::initwhat* what;
  Cparser::FunHead head;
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

/* Only two conflicts are settled by reducing: a typedef name right after a
   type specifier names the declarator, and an identifier followed by "(" at
   the start of a statement is an expression. Every other conflict (a typedef
   name after a storage class, qualifier or attribute; attributes after a
   label; the dangling else; "int:int" in an attribute) is a plain shift and
   counted by %expect, but those between two binary operators, which their
   precedence settles. */
%precedence NAMED_TYPE LPAREN
%precedence PREC_REDUCE
/* The binary operators, loosest first. */
%left PIPE_PIPE
%left AND_AND
%left PIPE
%left CIRC
%left AND
%left EQ_EQ EXCLAM_EQ
%left INF SUP INF_EQ SUP_EQ
%left INF_INF SUP_SUP
%left PLUS MINUS
%left STAR SLASH PERCENT

%type <defs> file translation_unit
%type <def> external_declaration function_definition declaration pragma
%type <head> function_head
%type <initnames> init_declarator_list
%type <initname> init_declarator
%type <specloc> declaration_specifiers
%type <elem> type_qualifier
%type <tspec> type_specifier
%type <fields> struct_declaration_list
%type <members> struct_declarator_list
%type <member> struct_declarator
%type <enums> enumerator_list
%type <enumitem> enumerator
%type <ident> any_identifier
%type <dname> declarator old_function_declarator
%type <dirdecl> direct_declarator old_direct_declarator
%type <params> parameter_type_list_opt
%type <params> parameter_list
%type <single> parameter_declaration
%type <strings> identifier_list
%type <oldparams> old_parameter_declarations
%type <dnames> old_parameter_declarator_list
%type <ptr> pointer pointer_opt
%type <tname> type_name
%type <absdecl> abstract_declarator
%type <dtype> direct_abstract_declarator direct_abstract_declarator_opt

%type <blk> compound_statement
%type <loc> block_begin current_location for_begin
%type <attrs> block_attributes_opt block_attributes label_attributes_opt asm_qualifiers
%type <items> block_items
%type <stmts> block_item_list
%type <names> local_labels local_label_names
%type <stmt> statement
%type <forc> for_init_clause
%type <strings> asm_template asm_clobber_list asm_clobbers_opt
%type <name> plain_string
%type <asmdet> asm_operands_opt
%type <asmops> asm_operand_list_opt asm_operand_list
%type <asmop> asm_operand
%type <name> asm_operand_name_opt
%type <asmins> asm_inputs_opt

%type <exp> postfix_expression prefix_expression unary_expression cast_expression
%type <exp> binary_expression conditional_expression expression assignment_or_conditional
%type <exprsloc> comma_expression paren_comma_expression
%type <elist> argument_list_opt
%type <expr> bracket_comma_expression
%type <expr> comma_expression_opt bracket_expression_opt offsetof_designator
%type <cst> literal_constant
%type <strc> string_constant
%type <pieces> string_list
%type <wstr> wide_string_list
%type <onestr> one_string
%type <init> initializer
%type <inits> initializer_list initializer_list_opt
%type <initelem> initializer_item
%type <what> designator designator_opt gnu_field_designation

%type <attr> attribute_specifier attribute_or_qualifier
%type <attrs> tag_attributes
%type <alist> attributes_opt declarator_attributes
%type <attrv> tag_attribute
%type <exprs> attribute_parenthesised_list attribute_argument_list
%type <exprs> attr_expression_list attr_expression_list_opt
%type <expr> attr_expression attr_postfix attr_unary attr_prefix attr_binary

%code provides {
namespace Cparser {
using LexFn = int (*)(YYSTYPE*, YYLTYPE*);
}
}

%code {
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "errormsg.h"
#include "errormsg_parse.h"
#include "frontend/cabshelper.h"
#include "frontend/clexer.h"
#include "frontend/cparser.h"

using namespace Cabs;
using Cparser::Exprs;

namespace {

Cparser::LexFn cparserLex = nullptr;
std::vector<const definition*>* parseResult = nullptr;

// Where each scope that the parser opened in the lexer sits on the parse
// stack (the index of the symbol whose reduction opened it), innermost last.
// Error recovery pops symbols off the stack; the scopes they opened would
// otherwise stay open for the rest of the file.
std::vector<long> scopeMarks;

void openScope(long stackIndex) {
  Lexerhack::push_context();
  scopeMarks.push_back(stackIndex);
}
void closeScope() {
  Lexerhack::pop_context();
  if (!scopeMarks.empty()) scopeMarks.pop_back();
}
void closeScopesFrom(long stackIndex) {
  while (!scopeMarks.empty() && scopeMarks.back() >= stackIndex) closeScope();
}

// Growth of the parse stack: the engine's blocks are tracked so that a parse
// that ends by an exception does not leave them behind.
std::vector<void*> stackBlocks;
void* stackAlloc(std::size_t n) {
  void* p = std::malloc(n);
  if (p) stackBlocks.push_back(p);
  return p;
}
void stackFree(void* p) {
  auto it = std::find(stackBlocks.begin(), stackBlocks.end(), p);
  if (it != stackBlocks.end()) stackBlocks.erase(it);
  std::free(p);
}

template <class T>
T* fresh() {
  return mk<T>();
}

// A list gathered back to front, turned around and moved out.
template <class T>
std::vector<T> rev(std::vector<T>* v) {
  std::reverse(v->begin(), v->end());
  return std::move(*v);
}
template <class T>
std::vector<T> take(std::vector<T>* v) {
  return std::move(*v);
}

template <class T>
const Cparser::Cell<T>* cons(T head, const std::type_identity_t<Cparser::Cell<T>>* next) {
  using C = Cparser::Cell<T>;
  static_assert(std::is_trivially_destructible_v<C>);
  return new (Cabs::arenaAllocate(sizeof(C), alignof(C))) C{head, next};
}
template <class T>
std::size_t length(const Cparser::Cell<T>* l) {
  std::size_t n = 0;
  for (; l; l = l->next) ++n;
  return n;
}
template <class T>
std::vector<T> toVector(const Cparser::Cell<T>* l) {
  std::vector<T> v;
  v.reserve(length(l));
  for (; l; l = l->next) v.push_back(l->head);
  return v;
}
Cabs::specifier specOf(const Cparser::SpecList* l) { return toVector(l); }
Exprs exprsOf(const Cparser::ExprList* l) { return toVector(l); }
// [] gives NOTHING, [e] gives e, more give COMMA.
const expression* smooth(const Cparser::ExprList* l) {
  if (!l) return nothing();
  if (!l->next) return l->head;
  return mk<Cabs::COMMA>(exprsOf(l));
}
Cabs::attributes attrsOf(const Cparser::AttrList* l) {
  Cabs::attributes v;
  v.reserve(length(l));
  for (; l; l = l->next) v.push_back(std::move(*l->head));
  return v;
}
// One PTR per level around dt, the first level (first written "*") outermost.
const decl_type* applyPointer(const Cparser::PtrList* levels, const decl_type* dt) {
  std::size_t n = length(levels);
  if (n == 0) return dt;
  std::vector<const Cparser::AttrList*> inner;
  inner.reserve(n);
  for (; levels; levels = levels->next) inner.push_back(levels->head);
  for (auto it = inner.rbegin(); it != inner.rend(); ++it) dt = mk<PTR>(attrsOf(*it), dt);
  return dt;
}

// Initializer lists come by the hundred thousand in tables of numbers: the
// tree gets an arena copy of exactly the list's size (a list grown by
// doubling would keep up to half of its room unused for the rest of the
// run, and a vector of its own costs a heap block and a destructor's record
// besides), and the holder, with the room it grew, gathers the next list. Holders serve
// every file, so they are not in the arena, which loses a file's nodes once
// the file is elaborated.
// The spares own their holders, so the run's end frees them.
std::vector<std::unique_ptr<std::vector<init_element>>> spareInitLists;
std::vector<init_element>* freshInits() {
  if (spareInitLists.empty()) return new std::vector<init_element>();
  std::vector<init_element>* v = spareInitLists.back().release();
  spareInitLists.pop_back();
  return v;
}
Cabs::arenaList<init_element> takeInits(std::vector<init_element>* v) {
  Cabs::arenaList<init_element> elems(*v);
  v->clear();
  spareInitLists.emplace_back(v);
  return elems;
}

Cparser::Loc locNow() { return Cparser::Loc{Cabshelper::currentLoc()}; }

const expression* var(Util::Name s) { return mk<VARIABLE>(s); }

// A text in the tree that is not a name is a string of its own, copied from
// the token's text.
std::string own(std::string_view s) { return std::string(s); }
// `s` must live for the whole run (a token's text does).
const expression* cstInt(std::string_view s) { return mk<CONSTANT>(mk<CONS_INT>(s)); }

Cabs::block emptyBlock() { return Cabs::block{}; }

Cparser::ExpLoc el(const expression* e, Cparser::Loc l) { return Cparser::ExpLoc{e, l}; }
Cparser::ExpLoc bin(binary_operator op, Cparser::ExpLoc a, Cparser::ExpLoc b) {
  return el(mk<BINARY>(op, a.e, b.e), a.loc);
}
Cparser::ExpLoc un(unary_operator op, Cparser::Loc l, Cparser::ExpLoc a) {
  return el(mk<UNARY>(op, a.e), l);
}
Cparser::ExpLoc castExp(Cparser::Loc l, Cparser::TypeName t, Cparser::ExpLoc a) {
  return el(mk<CAST>(specOf(t.spec), t.dt, mk<SINGLE_INIT>(a.e)), l);
}
Cparser::ExpLoc question(Cparser::ExpLoc c, const expression* t, Cparser::ExpLoc e) {
  return el(mk<QUESTION>(c.e, t, e.e), c.loc);
}

Cparser::SpecLoc consSpec(const spec_elem* e, const Cparser::SpecList* rest, Cparser::Loc l) {
  return Cparser::SpecLoc{cons(e, rest), l};
}

Cparser::TSpecLoc ts(const typeSpecifier* t, Cparser::Loc l) { return Cparser::TSpecLoc{t, l}; }

Cparser::AttrLoc attrLoc(std::string n, Exprs args, Cparser::Loc l) {
  return Cparser::AttrLoc{mk<attribute>(attribute{std::move(n), std::move(args)}), l};
}

std::string patternName(std::string_view x) { return "@name(" + std::string(x) + ")"; }
// The name of an @name(x) pattern.
Cparser::Ident patternIdent(const Cparser::StrTok& x) {
  return Cparser::Ident{Util::Name(patternName(x.name())).record()};
}

// The span of the symbol whose production reports an error.
void noteSpan(const Cparser::Span& s) { Cparser::setErrorSpan(s.start, s.end); }

}  // namespace

#define yylex(lval, lloc) cparserLex(lval, lloc)
#define YYMALLOC stackAlloc
#define YYFREE stackFree

// Index on the parse stack of the K-th of the N symbols being reduced.
#define STACK_INDEX(K, N) (static_cast<long>(yyssp - yyss) - (N) + (K))

// An error reported by a production: recover the way a table-driven engine
// does when an action fails, popping states from the current one (the
// symbols of the production are still on the stack) until `error` can be
// shifted.
#define RECOVER()                  \
  do {                             \
    yyerror_range[1] = *yylsp;     \
    yystate = *yyssp;              \
    yylen = 0;                     \
    goto yyerrlab1;                \
  } while (0)
#define GUARD(...)                                   \
  try {                                              \
    noteSpan(yyloc);                                 \
    __VA_ARGS__                                      \
  } catch (const Errormsg::SyntaxError&) {           \
    RECOVER();                                       \
  }

// An error reported by a statement production whose statement is already
// read to its end: the recovery to the end of the statement has nothing
// left to skip, so the statement becomes an empty one in place (popping
// states instead would find the "error" of a block inside the statement and
// eat the braces of the blocks around it, reporting again at each). False
// after the report.
static bool reportedInStatement(const Cparser::Span& span, const char* msg) {
  try {
    noteSpan(span);
    Cparser::parseError(msg);
  } catch (const Errormsg::SyntaxError&) {
  }
  return false;
}

static void yyerror(YYLTYPE* lloc, const char* msg) {
  // A token without an action: the parse of the file ends here.
  Cparser::setErrorSpan(lloc->start, lloc->end);
  Cparser::parseError(msg);
}
}

%initial-action { @$ = Cparser::Span(0, 0); }

%start interpret

%%

interpret:
    file                                { parseResult = $1; }
;

file:
    translation_unit
;

translation_unit:
    %empty                              { $$ = fresh<std::vector<const definition*>>(); }
  | translation_unit external_declaration
                                        { $$ = $1; Cparser::noteParens($2); $$->push_back($2); }
  | translation_unit SEMICOLON          { $$ = $1; }
;

external_declaration:
    declaration
  | function_definition
  | EXTERN string_constant declaration
        { $$ = mk<LINKAGEDEF>(*$2.s, *$2.loc, std::vector<const definition*>{$3}); }
  | EXTERN string_constant LBRACE translation_unit RBRACE
        { $$ = mk<LINKAGEDEF>(*$2.s, *$2.loc, take($4)); }
  | ASM LPAREN string_constant RPAREN SEMICOLON
        { $$ = mk<ASMDEF>(*$3.s, *$1); }
  | pragma
  | IDENT LPAREN identifier_list RPAREN old_parameter_declarations SEMICOLON
        {
          Cparser::Params ps = Cparser::doOldParDecl(*$3, $5);
          Cabs::name n{$1.name(), mk<PROTO>(justBase(), take(ps.list), ps.va), {},
                       Cabshelper::cabslocUnknown};
          $$ = Cparser::doDeclaration(*$1.loc, {}, {init_name{std::move(n), noInit()}});
        }
  | AT_TRANSFORM LBRACE external_declaration RBRACE IDENT LBRACE translation_unit RBRACE
        {
          GUARD(Cparser::checkConnective($5.name());)
          $$ = mk<TRANSFORMER>($3, take($7), *$1);
        }
  | AT_TRANSFORMEXPR LBRACE expression RBRACE IDENT LBRACE expression RBRACE
        {
          GUARD(Cparser::checkConnective($5.name());)
          $$ = mk<EXPRTRANSFORMER>($3.e, $7.e, *$1);
        }
;

function_definition:
    function_head compound_statement
        {
          Cparser::currentFunctionName = "<__FUNCTION__ used outside any functions>";
          closeScope();
          $$ = Cparser::doFunctionDef(*$1.loc, *$2.rbrace, specOf($1.spec),
                                      std::move(*$1.name), std::move(*$2.blk));
        }
;

function_head:
    declaration_specifiers declarator
        {
          $$ = Cparser::FunHead{$1.loc, $1.spec, $2};
          long at = STACK_INDEX(1, 2);
          GUARD(Cparser::announceFunctionName(*$2, [at] { openScope(at); });)
        }
  | declaration_specifiers old_function_declarator
        {
          $$ = Cparser::FunHead{$1.loc, $1.spec, $2};
          long at = STACK_INDEX(1, 2);
          GUARD(Cparser::announceFunctionName(*$2, [at] { openScope(at); });)
        }
  | IDENT parameter_list_begin parameter_type_list_opt RPAREN
        {
          closeScope();
          Cabs::name* n = mk<Cabs::name>(Cabs::name{$1.name(),
              mk<PROTO>(justBase(), take($3.list), $3.va), {}, *$1.loc});
          $$ = Cparser::FunHead{$1.loc, cons<const spec_elem*>(mk<SpecType>(mk<Tint>()), nullptr), n};
          long at = STACK_INDEX(1, 4);
          GUARD(Cparser::announceFunctionName(*n, [at] { openScope(at); });)
        }
  | IDENT LPAREN identifier_list RPAREN old_parameter_declarations
        {
          Cparser::Params ps = Cparser::doOldParDecl(*$3, $5);
          Cabs::name* n = mk<Cabs::name>(Cabs::name{$1.name(),
              mk<PROTO>(justBase(), take(ps.list), ps.va, true), {}, *$1.loc});
          $$ = Cparser::FunHead{$1.loc, cons<const spec_elem*>(mk<SpecType>(mk<Tint>()), nullptr), n};
          long at = STACK_INDEX(1, 5);
          GUARD(Cparser::announceFunctionName(*n, [at] { openScope(at); });)
        }
;

/* ---------------------------------------------------------------- declarations */

declaration:
    declaration_specifiers init_declarator_list SEMICOLON
        { $$ = Cparser::doDeclaration(*$1.loc, specOf($1.spec), take($2)); }
  | declaration_specifiers SEMICOLON
        { $$ = Cparser::doDeclaration(*$1.loc, specOf($1.spec), {}); }
;

init_declarator_list:
    init_declarator                     { $$ = fresh<std::vector<init_name>>(); $$->push_back(std::move(*$1)); }
  | init_declarator_list COMMA init_declarator
                                        { $$ = $1; $$->push_back(std::move(*$3)); }
;

init_declarator:
    declarator                          { $$ = mk<init_name>(init_name{std::move(*$1), noInit()}); }
  | declarator EQ initializer           { $$ = mk<init_name>(init_name{std::move(*$1), $3}); }
;

/* Each specifier is put in front of the ones after it. The forms without
   more specifiers after them are written out, not taken as an empty list:
   a declaration's last specifier would otherwise cost two reductions more
   (the empty list, then the list into this one). After a type specifier a
   typedef name ends the specifiers (it names the declarator); after the
   others it is one more specifier. */
declaration_specifiers:
    TYPEDEF                             { $$ = consSpec(mk<SpecTypedef>(), nullptr, $1); }
  | TYPEDEF declaration_specifiers      { $$ = consSpec(mk<SpecTypedef>(), $2.spec, $1); }
  | EXTERN                              { $$ = consSpec(mk<SpecStorage>(EXTERN_STORAGE), nullptr, $1); }
  | EXTERN declaration_specifiers       { $$ = consSpec(mk<SpecStorage>(EXTERN_STORAGE), $2.spec, $1); }
  | STATIC                              { $$ = consSpec(mk<SpecStorage>(STATIC_STORAGE), nullptr, $1); }
  | STATIC declaration_specifiers       { $$ = consSpec(mk<SpecStorage>(STATIC_STORAGE), $2.spec, $1); }
  | AUTO                                { $$ = consSpec(mk<SpecStorage>(AUTO_STORAGE), nullptr, $1); }
  | AUTO declaration_specifiers         { $$ = consSpec(mk<SpecStorage>(AUTO_STORAGE), $2.spec, $1); }
  | REGISTER                            { $$ = consSpec(mk<SpecStorage>(REGISTER_STORAGE), nullptr, $1); }
  | REGISTER declaration_specifiers     { $$ = consSpec(mk<SpecStorage>(REGISTER_STORAGE), $2.spec, $1); }
  | type_specifier %prec PREC_REDUCE    { $$ = consSpec(mk<SpecType>($1.ts), nullptr, $1.loc); }
  | type_specifier declaration_specifiers
                                        { $$ = consSpec(mk<SpecType>($1.ts), $2.spec, $1.loc); }
  | INLINE                              { $$ = consSpec(mk<SpecInline>(), nullptr, $1); }
  | INLINE declaration_specifiers       { $$ = consSpec(mk<SpecInline>(), $2.spec, $1); }
  | type_qualifier                      { $$ = consSpec($1.e, nullptr, $1.loc); }
  | type_qualifier declaration_specifiers
                                        { $$ = consSpec($1.e, $2.spec, $1.loc); }
  | attribute_specifier                 { $$ = consSpec(mk<SpecAttr>(std::move(*$1.a)), nullptr, $1.loc); }
  | attribute_specifier declaration_specifiers
                                        { $$ = consSpec(mk<SpecAttr>(std::move(*$1.a)), $2.spec, $1.loc); }
  | AT_SPECIFIER LPAREN IDENT RPAREN
        { $$ = consSpec(mk<SpecPattern>($3.name()), nullptr, $1); }
;

type_qualifier:
    CONST                               { $$ = Cparser::ElemLoc{mk<SpecCV>(CV_CONST), $1}; }
  | VOLATILE                            { $$ = Cparser::ElemLoc{mk<SpecCV>(CV_VOLATILE), $1}; }
  | RESTRICT                            { $$ = Cparser::ElemLoc{mk<SpecCV>(CV_RESTRICT), $1}; }
;

type_specifier:
    VOID                                { $$ = ts(mk<Tvoid>(), $1); }
  | CHAR                                { $$ = ts(mk<Tchar>(), $1); }
  | BOOL                                { $$ = ts(mk<Tbool>(), $1); }
  | SHORT                               { $$ = ts(mk<Tshort>(), $1); }
  | INT                                 { $$ = ts(mk<Tint>(), $1); }
  | LONG                                { $$ = ts(mk<Tlong>(), $1); }
  | INT64                               { $$ = ts(mk<Tint64>(), $1); }
  | FLOAT                               { $$ = ts(mk<Tfloat>(), $1); }
  | DOUBLE                              { $$ = ts(mk<Tdouble>(), $1); }
  | SIGNED                              { $$ = ts(mk<Tsigned>(), $1); }
  | UNSIGNED                            { $$ = ts(mk<Tunsigned>(), $1); }
  | STRUCT any_identifier               { $$ = ts(mk<Tstruct>(*$2, std::nullopt, attributes{}), $1); }
  | STRUCT tag_attributes any_identifier
        { $$ = ts(mk<Tstruct>(*$3, std::nullopt, rev($2)), $1); }
  | STRUCT any_identifier LBRACE struct_declaration_list RBRACE
        { $$ = ts(mk<Tstruct>(*$2, take($4), attributes{}), $1); }
  | STRUCT LBRACE struct_declaration_list RBRACE
        { $$ = ts(mk<Tstruct>("", take($3), attributes{}), $1); }
  | STRUCT tag_attributes any_identifier LBRACE struct_declaration_list RBRACE
        { $$ = ts(mk<Tstruct>(*$3, take($5), rev($2)), $1); }
  | STRUCT tag_attributes LBRACE struct_declaration_list RBRACE
        { $$ = ts(mk<Tstruct>("", take($4), rev($2)), $1); }
  | UNION any_identifier                { $$ = ts(mk<Tunion>(*$2, std::nullopt, attributes{}), $1); }
  | UNION any_identifier LBRACE struct_declaration_list RBRACE
        { $$ = ts(mk<Tunion>(*$2, take($4), attributes{}), $1); }
  | UNION LBRACE struct_declaration_list RBRACE
        { $$ = ts(mk<Tunion>("", take($3), attributes{}), $1); }
  | UNION tag_attributes any_identifier LBRACE struct_declaration_list RBRACE
        { $$ = ts(mk<Tunion>(*$3, take($5), rev($2)), $1); }
  | UNION tag_attributes LBRACE struct_declaration_list RBRACE
        { $$ = ts(mk<Tunion>("", take($4), rev($2)), $1); }
  | ENUM any_identifier                 { $$ = ts(mk<Tenum>(*$2, std::nullopt, attributes{}), $1); }
  | ENUM any_identifier LBRACE enumerator_list comma_opt RBRACE
        { $$ = ts(mk<Tenum>(*$2, take($4), attributes{}), $1); }
  | ENUM LBRACE enumerator_list comma_opt RBRACE
        { $$ = ts(mk<Tenum>("", take($3), attributes{}), $1); }
  | ENUM tag_attributes any_identifier LBRACE enumerator_list comma_opt RBRACE
        { $$ = ts(mk<Tenum>(*$3, take($5), rev($2)), $1); }
  | ENUM tag_attributes LBRACE enumerator_list comma_opt RBRACE
        { $$ = ts(mk<Tenum>("", take($4), rev($2)), $1); }
  | NAMED_TYPE                          { $$ = ts(mk<Tnamed>($1.name()), $1.loc); }
  | TYPEOF LPAREN expression RPAREN     { $$ = ts(mk<TtypeofExpr>($3.e), $1); }
  | TYPEOF LPAREN type_name RPAREN      { $$ = ts(mk<TtypeofType>(specOf($3.spec), $3.dt), $1); }
;

struct_declaration_list:
    %empty                              { $$ = fresh<std::vector<field_group>>(); }
  | struct_declaration_list declaration_specifiers SEMICOLON
        {
          $$ = $1;
          std::vector<field_member> ms;
          ms.push_back(field_member{Cabshelper::missingFieldName, nullptr});
          $$->push_back(field_group{specOf($2.spec), std::move(ms)});
        }
  | struct_declaration_list SEMICOLON   { $$ = $1; }
  | struct_declaration_list declaration_specifiers struct_declarator_list SEMICOLON
        { $$ = $1; $$->push_back(field_group{specOf($2.spec), take($3)}); }
  | struct_declaration_list pragma      { $$ = $1; }
  | struct_declaration_list error SEMICOLON
                                        { $$ = $1; }
;

struct_declarator_list:
    struct_declarator                   { $$ = fresh<std::vector<field_member>>(); $$->push_back(std::move(*$1)); }
  | struct_declarator_list COMMA struct_declarator
                                        { $$ = $1; $$->push_back(std::move(*$3)); }
;

struct_declarator:
    declarator                          { $$ = mk<field_member>(field_member{std::move(*$1), nullptr}); }
  | declarator COLON expression attributes_opt
        {
          Cabs::name n = std::move(*$1);
          for (auto l = $4; l; l = l->next) n.attrs.push_back(std::move(*l->head));
          $$ = mk<field_member>(field_member{std::move(n), $3.e});
        }
  | COLON expression
        { $$ = mk<field_member>(field_member{Cabshelper::missingFieldName, $2.e}); }
;

enumerator_list:
    enumerator                          { $$ = fresh<std::vector<enum_item>>(); $$->push_back(std::move(*$1)); }
  | enumerator_list COMMA enumerator    { $$ = $1; $$->push_back(std::move(*$3)); }
  | enumerator_list COMMA error         { $$ = $1; }
;

enumerator:
    IDENT                               { $$ = mk<enum_item>(enum_item{$1.name(), nothing(), *$1.loc}); }
  | IDENT EQ binary_expression          { $$ = mk<enum_item>(enum_item{$1.name(), $3.e, *$1.loc}); }
  | IDENT EQ assignment_or_conditional  { $$ = mk<enum_item>(enum_item{$1.name(), $3.e, *$1.loc}); }
;

comma_opt:
    %empty
  | COMMA
;

any_identifier:
    IDENT                               { $$ = Cparser::Ident{$1.word}; }
  | NAMED_TYPE                          { $$ = Cparser::Ident{$1.word}; }
  | AT_NAME LPAREN IDENT RPAREN         { $$ = patternIdent($3); }
;

declarator:
    pointer_opt direct_declarator
        {
          $$ = mk<Cabs::name>(Cabs::name{*$2.name, applyPointer($1.levels, $2.dt),
                                         {}, *$1.loc});
        }
  | pointer_opt direct_declarator declarator_attributes
        {
          $$ = mk<Cabs::name>(Cabs::name{*$2.name, applyPointer($1.levels, $2.dt),
                                         attrsOf($3), *$1.loc});
        }
;

direct_declarator:
    IDENT                               { $$ = Cparser::DirDecl{Cparser::Ident{$1.word}, justBase()}; }
  | NAMED_TYPE                          { $$ = Cparser::DirDecl{Cparser::Ident{$1.word}, justBase()}; }
  | AT_NAME LPAREN IDENT RPAREN         { $$ = Cparser::DirDecl{patternIdent($3), justBase()}; }
  | LPAREN attributes_opt declarator RPAREN
        {
          $$ = Cparser::DirDecl{Cparser::Ident{$3->name.record()},
                                mk<PARENDECL>(attrsOf($2), $3->decl, std::move($3->attrs))};
        }
  | direct_declarator LBRACKET attributes_opt bracket_expression_opt RBRACKET
        { $$ = Cparser::DirDecl{$1.name, mk<ARRAY>($1.dt, attrsOf($3), $4)}; }
  | direct_declarator LBRACKET attributes_opt error RBRACKET
        { $$ = Cparser::DirDecl{$1.name, mk<ARRAY>($1.dt, attrsOf($3), nothing())}; }
  | direct_declarator parameter_list_begin parameter_type_list_opt RPAREN
        {
          closeScope();
          $$ = Cparser::DirDecl{$1.name, mk<PROTO>($1.dt, take($3.list), $3.va)};
        }
;

parameter_list_begin:
    LPAREN                              { openScope(STACK_INDEX(1, 1)); }
;

parameter_type_list_opt:
    %empty                              { $$ = Cparser::Params{fresh<std::vector<single_name>>(), false}; }
  | parameter_list
  | parameter_list COMMA ELLIPSIS       { $$ = Cparser::Params{$1.list, true}; }
;

parameter_list:
    parameter_declaration
        { $$ = Cparser::Params{fresh<std::vector<single_name>>(), false}; $$.list->push_back(std::move(*$1)); }
  | parameter_list COMMA parameter_declaration
        { $$ = $1; $$.list->push_back(std::move(*$3)); }
;

parameter_declaration:
    declaration_specifiers declarator
        { $$ = mk<single_name>(single_name{specOf($1.spec), std::move(*$2)}); }
  | declaration_specifiers abstract_declarator
        {
          $$ = mk<single_name>(single_name{specOf($1.spec),
              Cabs::name{"", $2.dt, attrsOf($2.attrs), Cabshelper::cabslocUnknown}});
        }
  | declaration_specifiers
        {
          $$ = mk<single_name>(single_name{specOf($1.spec),
              Cabs::name{"", justBase(), {}, Cabshelper::cabslocUnknown}});
        }
  | LPAREN parameter_declaration RPAREN { $$ = $2; }
;

old_function_declarator:
    pointer_opt old_direct_declarator
        {
          $$ = mk<Cabs::name>(Cabs::name{*$2.name, applyPointer($1.levels, $2.dt),
                                         {}, *$1.loc});
        }
;

old_direct_declarator:
    direct_declarator LPAREN identifier_list RPAREN old_parameter_declarations
        {
          Cparser::Params ps = Cparser::doOldParDecl(*$3, $5);
          $$ = Cparser::DirDecl{$1.name, mk<PROTO>($1.dt, take(ps.list), ps.va, true)};
        }
;

identifier_list:
    IDENT                               { $$ = fresh<std::vector<std::string>>(); $$->push_back($1.name()); }
  | identifier_list COMMA IDENT         { $$ = $1; $$->push_back($3.name()); }
;

old_parameter_declarations:
    %empty                              { $$ = Cparser::OldParams{fresh<std::vector<Cparser::OldGroup>>(), false}; }
  | declaration_specifiers old_parameter_declarator_list SEMICOLON ELLIPSIS
        {
          $$ = Cparser::OldParams{fresh<std::vector<Cparser::OldGroup>>(), true};
          $$.groups->emplace_back(specOf($1.spec), rev($2));
        }
  | declaration_specifiers old_parameter_declarator_list SEMICOLON old_parameter_declarations
        { $$ = $4; $$.groups->emplace_back(specOf($1.spec), rev($2)); }
;

old_parameter_declarator_list:
    declarator                          { $$ = fresh<std::vector<Cabs::name>>(); $$->push_back(std::move(*$1)); }
  | declarator COMMA old_parameter_declarator_list
                                        { $$ = $3; $$->push_back(std::move(*$1)); }
  | error                               { $$ = fresh<std::vector<Cabs::name>>(); }
;

pointer:
    STAR attributes_opt pointer_opt
        { $$ = Cparser::PtrLevels{cons($2, $3.levels), $1}; }
;

pointer_opt:
    %empty                              { $$ = Cparser::PtrLevels{nullptr, locNow()}; }
  | pointer
;

type_name:
    declaration_specifiers abstract_declarator
        {
          if ($2.attrs) GUARD(Cparser::parseError("attributes in type name");)
          $$ = Cparser::TypeName{$1.spec, $2.dt};
        }
  | declaration_specifiers              { $$ = Cparser::TypeName{$1.spec, justBase()}; }
;

abstract_declarator:
    pointer_opt direct_abstract_declarator attributes_opt
        { $$ = Cparser::AbsDecl{applyPointer($1.levels, $2), $3}; }
  | pointer
        { $$ = Cparser::AbsDecl{applyPointer($1.levels, justBase()), nullptr}; }
;

direct_abstract_declarator:
    LPAREN attributes_opt abstract_declarator RPAREN
        { $$ = mk<PARENDECL>(attrsOf($2), $3.dt, attrsOf($3.attrs)); }
  | LPAREN error RPAREN                 { $$ = justBase(); }
  | direct_abstract_declarator_opt LBRACKET bracket_expression_opt RBRACKET
        { $$ = mk<ARRAY>($1, attributes{}, $3); }
  | direct_abstract_declarator parameter_list_begin parameter_type_list_opt RPAREN
        { closeScope(); $$ = mk<PROTO>($1, take($3.list), $3.va); }
;

direct_abstract_declarator_opt:
    %empty                              { $$ = justBase(); }
  | direct_abstract_declarator
;

/* ------------------------------------------------------------------ statements */

/* Most blocks have neither local labels nor a block attribute: that form is
   written out, two empty reductions less for each block. */
compound_statement:
    block_begin block_item_list RBRACE
        {
          closeScope();
          $$ = Cparser::BlockVal{mk<Cabs::block>(Cabs::block{{}, {}, take($2)}), $1, $3};
        }
  | block_begin local_labels block_attributes_opt block_item_list RBRACE
        {
          closeScope();
          $$ = Cparser::BlockVal{mk<Cabs::block>(Cabs::block{rev($2), take($3), take($4)}), $1, $5};
        }
  | block_begin block_attributes block_item_list RBRACE
        {
          closeScope();
          $$ = Cparser::BlockVal{mk<Cabs::block>(Cabs::block{{}, take($2), take($3)}), $1, $4};
        }
  | error current_location RBRACE
        {
          // The "{" of the broken block opened a scope whose symbol is gone.
          closeScopesFrom(STACK_INDEX(1, 3));
          $$ = Cparser::BlockVal{mk<Cabs::block>(emptyBlock()), $2, $3};
        }
;

block_begin:
    LBRACE                              { openScope(STACK_INDEX(1, 1)); $$ = $1; }
;

local_labels:
    LABEL__ local_label_names SEMICOLON
        {
          // Gathered back to front.
          $$ = fresh<std::vector<Util::Name>>();
          for (auto& s : *$2) $$->push_back(std::move(s));
        }
  | LABEL__ local_label_names SEMICOLON local_labels
        {
          // Both lists are gathered back to front.
          $$ = $4;
          for (auto& s : *$2) $$->push_back(std::move(s));
        }
;

local_label_names:
    IDENT                               { $$ = fresh<std::vector<Util::Name>>(); $$->push_back($1.name()); }
  | IDENT COMMA local_label_names       { $$ = $3; $$->push_back($1.name()); }
;

block_attributes_opt:
    %empty                              { $$ = fresh<attributes>(); }
  | block_attributes
;

block_attributes:
    BLOCKATTRIBUTE attribute_argument_list
        { $$ = fresh<attributes>(); $$->push_back(attribute{"__blockattribute__", rev($2)}); }
;

block_item_list:
    block_items                         { $$ = $1.list; }
  | block_items IDENT COLON
        {
          $$ = $1.list;
          $$->push_back(Cparser::noteLabel(mk<LABEL_STMT>($2.name(), mk<EMPTY_STMT>(*$2.loc), *$2.loc)));
        }
;

/* Nothing of the next item is reduced before an item joins the list, so the
   parenthesised expressions built since the last item are all this one's. */
block_items:
    %empty                              { $$ = Cparser::Items{fresh<std::vector<const statement*>>(), parensMade}; }
  | block_items declaration
        {
          $$ = Cparser::Items{$1.list, parensMade};
          $$.list->push_back(Cparser::noteParens(mk<DEFINITION_STMT>($2), $1.parens));
        }
  | block_items statement
        { $$ = Cparser::Items{$1.list, parensMade}; $$.list->push_back(Cparser::noteParens($2, $1.parens)); }
  | block_items pragma                  { $$ = Cparser::Items{$1.list, parensMade}; }
;

statement:
    SEMICOLON                           { $$ = mk<EMPTY_STMT>(*$1); }
  | comma_expression SEMICOLON
        { $$ = mk<COMPUTATION>(smooth($1.list), *$1.loc); }
  | compound_statement                  { $$ = mk<BLOCK_STMT>(std::move(*$1.blk), *$1.lbrace); }
  | IF paren_comma_expression statement
        {
          $$ = mk<IF_STMT>(smooth($2.list), $3, mk<EMPTY_STMT>(*$1), *$1);
        }
  | IF paren_comma_expression statement ELSE statement
        { $$ = mk<IF_STMT>(smooth($2.list), $3, $5, *$1); }
  | SWITCH paren_comma_expression statement
        { $$ = mk<SWITCH_STMT>(smooth($2.list), $3, *$1); }
  | WHILE paren_comma_expression statement
        { $$ = mk<WHILE_STMT>(smooth($2.list), $3, *$1); }
  | DO statement WHILE paren_comma_expression SEMICOLON
        { $$ = mk<DO_WHILE_STMT>(smooth($4.list), $2, *$1); }
  | for_begin LPAREN for_init_clause comma_expression_opt SEMICOLON comma_expression_opt RPAREN statement
        {
          // Names declared in the first clause are local to the statement.
          closeScope();
          // A body that is an if without else made the parser read the next
          // token while the scope was open: a name there is looked up again.
          if (yychar == IDENT || yychar == NAMED_TYPE) {
            yychar = Clexer::scan_ident(yylval.str.name(), &yylval);
          }
          $$ = mk<FOR_STMT>($3, $4, $6, $8, *$1);
        }
  | IDENT COLON label_attributes_opt statement
        { $$ = Cparser::noteLabel(mk<LABEL_STMT>($1.name(), $4, *$1.loc)); }
  | CASE expression COLON statement     { $$ = mk<CASE_STMT>($2.e, $4, *$1); }
  | CASE expression ELLIPSIS expression COLON statement
        { $$ = mk<CASE_RANGE_STMT>($2.e, $4.e, $6, *$1); }
  | DEFAULT COLON statement             { $$ = mk<DEFAULT_STMT>($3, *$1); }
  | RETURN SEMICOLON                    { $$ = mk<RETURN_STMT>(nothing(), *$1); }
  | RETURN comma_expression SEMICOLON
        { $$ = mk<RETURN_STMT>(smooth($2.list), *$1); }
  | BREAK SEMICOLON                     { $$ = mk<BREAK_STMT>(*$1); }
  | CONTINUE SEMICOLON                  { $$ = mk<CONTINUE_STMT>(*$1); }
  | GOTO IDENT SEMICOLON                { $$ = mk<GOTO_STMT>($2.name(), *$1); }
  | GOTO STAR comma_expression SEMICOLON
        { $$ = mk<COMPUTED_GOTO_STMT>(smooth($3.list), *$1); }
  | ASM asm_qualifiers LPAREN asm_template asm_operands_opt RPAREN SEMICOLON
        { $$ = mk<ASM_STMT>(rev($2), rev($4), std::move(*$5), *$1); }
  | MSASM
        { $$ = mk<ASM_STMT>(attributes{}, std::vector<std::string>{$1.name()}, std::nullopt, *$1.loc); }
  | TRY compound_statement EXCEPT paren_comma_expression compound_statement
        {
          if (!Cparser::msvcMode() && !reportedInStatement(yyloc, "try/except in GCC code"))
            $$ = mk<EMPTY_STMT>(*$5.rbrace);
          else
            $$ = mk<TRY_EXCEPT_STMT>(std::move(*$2.blk), mk<Cabs::COMMA>(exprsOf($4.list)),
                                     std::move(*$5.blk), *$1);
        }
  | TRY compound_statement FINALLY compound_statement
        {
          if (!Cparser::msvcMode() && !reportedInStatement(yyloc, "try/finally in GCC code"))
            $$ = mk<EMPTY_STMT>(*$4.rbrace);
          else
            $$ = mk<TRY_FINALLY_STMT>(std::move(*$2.blk), std::move(*$4.blk), *$1);
        }
  | TAV_SPAWN statement                 { $$ = mk<SPAWN_STMT>($2, *$1); }
  | TAV_LINKED LPAREN expression RPAREN statement
        { $$ = mk<LINKED_STMT>($3.e, $5, *$1); }
  | function_definition                 { $$ = mk<FUNDEF_STMT>($1); }
  | error current_location SEMICOLON
        {
          closeScopesFrom(STACK_INDEX(1, 3));
          $$ = mk<EMPTY_STMT>(*$2);
        }
;

for_begin:
    FOR                                 { openScope(STACK_INDEX(1, 1)); $$ = $1; }
;

for_init_clause:
    comma_expression_opt SEMICOLON      { $$ = mk<FOR_INIT_EXPR>($1); }
  | declaration                         { $$ = mk<FOR_INIT_DECL>($1); }
;

label_attributes_opt:
    %empty                              { $$ = fresh<attributes>(); }
  | attribute_specifier label_attributes_opt
                                        { $$ = $2; }
;

current_location:
    %empty                              { $$ = locNow(); }
;

asm_qualifiers:
    %empty                              { $$ = fresh<attributes>(); }
  | VOLATILE asm_qualifiers             { $$ = $2; $$->push_back(attribute{"volatile", {}}); }
  | CONST asm_qualifiers                { $$ = $2; $$->push_back(attribute{"const", {}}); }
;

asm_template:
    plain_string                        { $$ = fresh<std::vector<std::string>>(); $$->push_back(*$1); }
  | plain_string asm_template           { $$ = $2; $$->push_back(*$1); }
;

plain_string:
    CST_STRING
        {
          std::string s;
          GUARD(s = Cparser::intlist_to_string(*$1.chars);)
          $$ = mk<std::string>(std::move(s));
        }
;

asm_operands_opt:
    %empty                              { $$ = fresh<std::optional<asm_details>>(); }
  | COLON asm_operand_list_opt asm_inputs_opt
        {
          $$ = mk<std::optional<asm_details>>(asm_details{take($2), take($3.inputs), take($3.clobbers)});
        }
;

asm_inputs_opt:
    %empty
        { $$ = Cparser::AsmInputs{fresh<std::vector<asm_operand>>(), fresh<std::vector<std::string>>()}; }
  | COLON asm_operand_list_opt asm_clobbers_opt
        { $$ = Cparser::AsmInputs{$2, $3}; }
;

asm_clobbers_opt:
    %empty                              { $$ = fresh<std::vector<std::string>>(); }
  | COLON asm_clobber_list              { $$ = mk<std::vector<std::string>>(rev($2)); }
;

asm_clobber_list:
    plain_string                        { $$ = fresh<std::vector<std::string>>(); $$->push_back(*$1); }
  | plain_string COMMA asm_clobber_list { $$ = $3; $$->push_back(*$1); }
;

asm_operand_list_opt:
    %empty                              { $$ = fresh<std::vector<asm_operand>>(); }
  | asm_operand_list
;

asm_operand_list:
    asm_operand                         { $$ = fresh<std::vector<asm_operand>>(); $$->push_back(std::move(*$1)); }
  | asm_operand_list COMMA asm_operand  { $$ = $1; $$->push_back(std::move(*$3)); }
;

asm_operand:
    asm_operand_name_opt string_constant LPAREN expression RPAREN
        {
          $$ = mk<asm_operand>(asm_operand{$1 ? std::optional<std::string>(*$1) : std::nullopt,
                                           *$2.s, $4.e});
        }
  | asm_operand_name_opt string_constant LPAREN error RPAREN
        {
          $$ = mk<asm_operand>(asm_operand{$1 ? std::optional<std::string>(*$1) : std::nullopt,
                                           *$2.s, nothing()});
        }
;

asm_operand_name_opt:
    %empty                              { $$ = nullptr; }
  | LBRACKET IDENT RBRACKET             { $$ = mk<std::string>($2.view()); }
;

/* ----------------------------------------------------------------- expressions */

/* Levels a value would pass through unchanged are skipped where that adds
   no conflict: the primary expressions are postfix expressions of their
   own, an operand of a binary operator is a postfix expression, a prefix
   one (a unary operator in front) or a cast, and so is an operand of a
   cast or of the unary operators + - * & ! ~ and the left side of an
   assignment (unary_expression stays for the operands of ++, --, sizeof
   and alignof; no state expects both), the conditional forms are expressions of their own
   (conditional_expression stays for the last operand of "?:"), and an
   initialiser without designator is an element of its list directly. Each
   level passed through is one reduction, a chain of table look-ups, and the
   operands of a table of constants are most of a large file's parse. */
postfix_expression:
    IDENT %prec PREC_REDUCE             { $$ = el(var($1.name()), $1.loc); }
  | CST_INT                             { $$ = el(mk<CONSTANT>(mk<CONS_INT>($1.view())), $1.loc); }
  | CST_FLOAT                           { $$ = el(mk<CONSTANT>(mk<CONS_FLOAT>($1.view())), $1.loc); }
  | literal_constant                    { $$ = el(mk<CONSTANT>($1.c), $1.loc); }
  | LPAREN comma_expression RPAREN      { $$ = el(mk<PAREN>(smooth($2.list)), $2.loc); }
  | LPAREN error RPAREN                 { $$ = el(mk<PAREN>(nothing()), $1); }
  | LPAREN compound_statement RPAREN    { $$ = el(mk<GNU_BODY>(std::move(*$2.blk)), $1); }
  | AT_EXPR LPAREN IDENT RPAREN         { $$ = el(mk<EXPR_PATTERN>($3.name()), $1); }
  | postfix_expression bracket_comma_expression
        { $$ = el(mk<INDEX>($1.e, $2), $1.loc); }
  | postfix_expression LPAREN argument_list_opt RPAREN
        { $$ = el(mk<CALL>($1.e, exprsOf($3)), $1.loc); }
  | BUILTIN_VA_ARG LPAREN expression COMMA type_name RPAREN
        {
          $$ = el(mk<CALL>(var("__builtin_va_arg"),
                           Exprs{$3.e, mk<TYPE_SIZEOF>(specOf($5.spec), $5.dt)}), $1);
        }
  | BUILTIN_TYPES_COMPAT LPAREN type_name COMMA type_name RPAREN
        {
          $$ = el(mk<CALL>(var("__builtin_types_compatible_p"),
                           Exprs{mk<TYPE_SIZEOF>(specOf($3.spec), $3.dt),
                                 mk<TYPE_SIZEOF>(specOf($5.spec), $5.dt)}), $1);
        }
  | BUILTIN_OFFSETOF LPAREN type_name COMMA offsetof_designator RPAREN
        { $$ = el(Cparser::transformOffsetOf(specOf($3.spec), $3.dt, $5), $1); }
  | postfix_expression DOT IDENT        { $$ = el(mk<MEMBEROF>($1.e, $3.name()), $1.loc); }
  | postfix_expression DOT NAMED_TYPE   { $$ = el(mk<MEMBEROF>($1.e, $3.name()), $1.loc); }
  | postfix_expression DOT AT_NAME LPAREN IDENT RPAREN
        { $$ = el(mk<MEMBEROF>($1.e, *patternIdent($5)), $1.loc); }
  | postfix_expression ARROW IDENT      { $$ = el(mk<MEMBEROFPTR>($1.e, $3.name()), $1.loc); }
  | postfix_expression ARROW NAMED_TYPE { $$ = el(mk<MEMBEROFPTR>($1.e, $3.name()), $1.loc); }
  | postfix_expression ARROW AT_NAME LPAREN IDENT RPAREN
        { $$ = el(mk<MEMBEROFPTR>($1.e, *patternIdent($5)), $1.loc); }
  | postfix_expression PLUS_PLUS        { $$ = el(mk<UNARY>(POSTINCR, $1.e), $1.loc); }
  | postfix_expression MINUS_MINUS      { $$ = el(mk<UNARY>(POSTDECR, $1.e), $1.loc); }
  | LPAREN type_name RPAREN LBRACE initializer_list_opt RBRACE
        { $$ = el(mk<CAST>(specOf($2.spec), $2.dt, mk<COMPOUND_INIT>(takeInits($5))), $1); }
;

offsetof_designator:
    any_identifier                      { $$ = var(*$1); }
  | offsetof_designator DOT IDENT       { $$ = mk<MEMBEROF>($1, $3.name()); }
  | offsetof_designator bracket_comma_expression
        { $$ = mk<INDEX>($1, $2); }
;

unary_expression:
    postfix_expression
  | prefix_expression
;

/* The unary expressions with an operator in front. */
prefix_expression:
    PLUS_PLUS unary_expression          { $$ = un(PREINCR, $1, $2); }
  | MINUS_MINUS unary_expression        { $$ = un(PREDECR, $1, $2); }
  | SIZEOF unary_expression             { $$ = el(mk<EXPR_SIZEOF>($2.e), $1); }
  | SIZEOF LPAREN type_name RPAREN      { $$ = el(mk<TYPE_SIZEOF>(specOf($3.spec), $3.dt), $1); }
  | ALIGNOF unary_expression            { $$ = el(mk<EXPR_ALIGNOF>($2.e), $1); }
  | ALIGNOF LPAREN type_name RPAREN     { $$ = el(mk<TYPE_ALIGNOF>(specOf($3.spec), $3.dt), $1); }
  | PLUS cast_expression                { $$ = un(UPLUS, $1, $2); }
  | MINUS cast_expression               { $$ = un(UMINUS, $1, $2); }
  | STAR cast_expression                { $$ = un(MEMOF, $1, $2); }
  | AND cast_expression                 { $$ = un(ADDROF, $1, $2); }
  | EXCLAM cast_expression              { $$ = un(NOT, $1, $2); }
  | TILDE cast_expression               { $$ = un(BNOT, $1, $2); }
  | AND_AND IDENT                       { $$ = el(mk<LABELADDR>($2.name()), $1); }
;

cast_expression:
    postfix_expression
  | prefix_expression
  | LPAREN type_name RPAREN cast_expression
        { $$ = castExp($1, $2, $4); }
;

/* The binary operators from * to ||: one nonterminal, the operators' precedence
   and left associativity declared with their tokens. (A nonterminal per level
   cost ten reductions for every operand, and the operands of a table of
   constants are most of a large file's parse.) */
binary_expression:
    postfix_expression
  | prefix_expression
  | LPAREN type_name RPAREN cast_expression
        { $$ = castExp($1, $2, $4); }
  | binary_expression STAR binary_expression      { $$ = bin(MUL, $1, $3); }
  | binary_expression SLASH binary_expression     { $$ = bin(DIV, $1, $3); }
  | binary_expression PERCENT binary_expression   { $$ = bin(MOD, $1, $3); }
  | binary_expression PLUS binary_expression      { $$ = bin(ADD, $1, $3); }
  | binary_expression MINUS binary_expression     { $$ = bin(SUB, $1, $3); }
  | binary_expression INF_INF binary_expression   { $$ = bin(SHL, $1, $3); }
  | binary_expression SUP_SUP binary_expression   { $$ = bin(SHR, $1, $3); }
  | binary_expression INF binary_expression       { $$ = bin(LESS, $1, $3); }
  | binary_expression SUP binary_expression       { $$ = bin(GREATER, $1, $3); }
  | binary_expression INF_EQ binary_expression    { $$ = bin(LESS_EQUAL, $1, $3); }
  | binary_expression SUP_EQ binary_expression    { $$ = bin(GREATER_EQUAL, $1, $3); }
  | binary_expression EQ_EQ binary_expression     { $$ = bin(EQUAL, $1, $3); }
  | binary_expression EXCLAM_EQ binary_expression { $$ = bin(NOT_EQUAL, $1, $3); }
  | binary_expression AND binary_expression       { $$ = bin(BAND, $1, $3); }
  | binary_expression CIRC binary_expression      { $$ = bin(BXOR, $1, $3); }
  | binary_expression PIPE binary_expression      { $$ = bin(BOR, $1, $3); }
  | binary_expression AND_AND binary_expression   { $$ = bin(LAND, $1, $3); }
  | binary_expression PIPE_PIPE binary_expression { $$ = bin(LOR, $1, $3); }
;

conditional_expression:
    binary_expression
  | binary_expression QUEST comma_expression_opt COLON conditional_expression
        { $$ = question($1, $3, $5); }
;

/* An expression without commas: an assignment or a conditional. */
expression:
    binary_expression
  | assignment_or_conditional
;

/* The forms of an expression without commas that are not binary_expression.
   Lists of expressions and initialisers take them and binary_expression
   directly, which spares the reduction to expression for each element. */
assignment_or_conditional:
    binary_expression QUEST comma_expression_opt COLON conditional_expression
        { $$ = question($1, $3, $5); }
  | cast_expression EQ expression                    { $$ = bin(ASSIGN, $1, $3); }
  | cast_expression PLUS_EQ expression               { $$ = bin(ADD_ASSIGN, $1, $3); }
  | cast_expression MINUS_EQ expression              { $$ = bin(SUB_ASSIGN, $1, $3); }
  | cast_expression STAR_EQ expression               { $$ = bin(MUL_ASSIGN, $1, $3); }
  | cast_expression SLASH_EQ expression              { $$ = bin(DIV_ASSIGN, $1, $3); }
  | cast_expression PERCENT_EQ expression            { $$ = bin(MOD_ASSIGN, $1, $3); }
  | cast_expression AND_EQ expression                { $$ = bin(BAND_ASSIGN, $1, $3); }
  | cast_expression PIPE_EQ expression               { $$ = bin(BOR_ASSIGN, $1, $3); }
  | cast_expression CIRC_EQ expression               { $$ = bin(BXOR_ASSIGN, $1, $3); }
  | cast_expression INF_INF_EQ expression            { $$ = bin(SHL_ASSIGN, $1, $3); }
  | cast_expression SUP_SUP_EQ expression            { $$ = bin(SHR_ASSIGN, $1, $3); }
;

comma_expression:
    binary_expression                   { $$ = Cparser::ExprsLoc{cons($1.e, nullptr), $1.loc}; }
  | assignment_or_conditional           { $$ = Cparser::ExprsLoc{cons($1.e, nullptr), $1.loc}; }
  | binary_expression COMMA comma_expression
                                        { $$ = Cparser::ExprsLoc{cons($1.e, $3.list), $1.loc}; }
  | assignment_or_conditional COMMA comma_expression
                                        { $$ = Cparser::ExprsLoc{cons($1.e, $3.list), $1.loc}; }
  | error COMMA comma_expression        { $$ = $3; }
;

comma_expression_opt:
    %empty                              { $$ = nothing(); }
  | comma_expression                    { $$ = smooth($1.list); }
;

bracket_expression_opt:
    %empty                              { $$ = nothing(); }
  | comma_expression                    { $$ = smooth($1.list); }
;

argument_list_opt:
    %empty                              { $$ = nullptr; }
  | comma_expression                    { $$ = $1.list; }
;

paren_comma_expression:
    LPAREN comma_expression RPAREN      { $$ = $2; }
  | LPAREN error RPAREN                 { $$ = Cparser::ExprsLoc{nullptr, $1}; }
;

bracket_comma_expression:
    LBRACKET comma_expression RBRACKET  { $$ = smooth($2.list); }
  | LBRACKET error RBRACKET             { $$ = nothing(); }
;

/* The other literals (numbers are primary expressions of their own: one
   reduction less for each element of a table). */
literal_constant:
    CST_CHAR                            { $$ = Cparser::ConstLoc{mk<CONS_CHAR>(*$1.chars), $1.loc}; }
  | CST_WCHAR                           { $$ = Cparser::ConstLoc{mk<CONS_WCHAR>(*$1.chars), $1.loc}; }
  | string_constant                     { $$ = Cparser::ConstLoc{mk<CONS_STRING>(std::move(*$1.s)), $1.loc}; }
  | wide_string_list                    { $$ = Cparser::ConstLoc{mk<CONS_WSTRING>(take($1.chars)), $1.loc}; }
;

string_constant:
    string_list
        {
          std::string s;
          GUARD(s = Cparser::joinPieces(*$1.pieces);)
          $$ = Cparser::StrLoc{mk<std::string>(std::move(s)), $1.loc};
        }
;

string_list:
    one_string
        {
          $$ = Cparser::PiecesLoc{fresh<std::vector<const std::vector<int64_t>*>>(), $1.loc};
          $$.pieces->push_back($1.chars);
        }
  | string_list one_string              { $$ = $1; $$.pieces->push_back($2.chars); }
;

wide_string_list:
    CST_WSTRING                         { $$ = Cparser::WStrLoc{mk<std::vector<int64_t>>(*$1.chars), $1.loc}; }
  | wide_string_list one_string
        { $$ = $1; $$.chars->insert($$.chars->end(), $2.chars->begin(), $2.chars->end()); }
  | wide_string_list CST_WSTRING
        { $$ = $1; $$.chars->insert($$.chars->end(), $2.chars->begin(), $2.chars->end()); }
;

one_string:
    CST_STRING
  | FUNCTION__                          { $$ = Cparser::CharsTok{Cparser::functionNameChars(), $1}; }
  | PRETTY_FUNCTION__                   { $$ = Cparser::CharsTok{Cparser::functionNameChars(), $1}; }
;

initializer:
    binary_expression                   { $$ = mk<SINGLE_INIT>($1.e); }
  | assignment_or_conditional           { $$ = mk<SINGLE_INIT>($1.e); }
  | LBRACE initializer_list_opt RBRACE  { $$ = mk<COMPOUND_INIT>(takeInits($2)); }
;

initializer_list_opt:
    %empty                              { $$ = freshInits(); }
  | initializer_list
  | initializer_list COMMA              { $$ = $1; }
;

initializer_list:
    initializer                         { $$ = freshInits(); $$->push_back(init_element{nextInit(), $1}); }
  | initializer_item
        { $$ = freshInits(); $$->push_back(init_element{$1.what, $1.init}); }
  | initializer_list COMMA initializer  { $$ = $1; $$->push_back(init_element{nextInit(), $3}); }
  | initializer_list COMMA initializer_item
        { $$ = $1; $$->push_back(init_element{$3.what, $3.init}); }
;

/* An element with a designator. */
initializer_item:
    designator eq_opt initializer       { $$ = Cparser::InitElem{$1, $3}; }
  | gnu_field_designation initializer   { $$ = Cparser::InitElem{$1, $2}; }
;

eq_opt:
    EQ
  | %empty
;

designator:
    DOT any_identifier designator_opt   { $$ = mk<FIELD_INIT>(*$2, $3); }
  | LBRACKET expression RBRACKET designator_opt
                                        { $$ = mk<INDEX_INIT>($2.e, $4); }
  | LBRACKET expression ELLIPSIS expression RBRACKET
                                        { $$ = mk<INDEX_RANGE_INIT>($2.e, $4.e); }
;

designator_opt:
    %empty                              { $$ = nextInit(); }
  | designator
;

gnu_field_designation:
    any_identifier COLON                { $$ = mk<FIELD_INIT>(*$1, nextInit()); }
;

/* ------------------------------------------------------------------ attributes */

attribute_specifier:
    ATTRIBUTE LPAREN attribute_parenthesised_list RPAREN
                                        { $$ = attrLoc("__attribute__", rev($3), $1); }
  | DECLSPEC attribute_argument_list    { $$ = attrLoc("__declspec", rev($2), $1); }
  | MSATTR                              { $$ = attrLoc($1.name(), {}, $1.loc); }
  | THREAD                              { $$ = attrLoc("__thread", {}, $1); }
  | QUALIFIER                           { $$ = attrLoc("__attribute__", Exprs{var($1.name())}, $1.loc); }
;

attribute_or_qualifier:
    attribute_specifier
  | CONST                               { $$ = attrLoc("const", {}, $1); }
  | RESTRICT                            { $$ = attrLoc("restrict", {}, $1); }
  | VOLATILE                            { $$ = attrLoc("volatile", {}, $1); }
;

attributes_opt:
    %empty                              { $$ = nullptr; }
  | attribute_or_qualifier attributes_opt
                                        { $$ = cons($1.a, $2); }
;

/* Most declarators have none: written out, not as an empty list, one
   reduction less for each of them. */
declarator_attributes:
    attribute_or_qualifier              { $$ = cons($1.a, nullptr); }
  | attribute_or_qualifier declarator_attributes
                                        { $$ = cons($1.a, $2); }
  | ASM LPAREN string_constant RPAREN attributes_opt
        {
          $$ = cons(mk<attribute>(attribute{"__asm__", Exprs{mk<CONSTANT>(mk<CONS_STRING>(*$3.s))}}),
                    $5);
        }
;

tag_attribute:
    ATTRIBUTE LPAREN attribute_parenthesised_list RPAREN
                                        { $$ = mk<attribute>(attribute{"__attribute__", rev($3)}); }
  | DECLSPEC attribute_argument_list    { $$ = mk<attribute>(attribute{"__declspec", rev($2)}); }
;

tag_attributes:
    tag_attribute                       { $$ = fresh<attributes>(); $$->push_back(std::move(*$1)); }
  | tag_attribute tag_attributes        { $$ = $2; $$->push_back(std::move(*$1)); }
;

/* Argument lists are gathered back to front too. */
attribute_parenthesised_list:
    LPAREN attr_expression_list_opt RPAREN
                                        { $$ = $2; }
  | LPAREN error RPAREN                 { $$ = fresh<Exprs>(); }
;

attribute_argument_list:
    LPAREN attr_expression_list RPAREN  { $$ = $2; }
  | LPAREN error RPAREN                 { $$ = fresh<Exprs>(); }
;

attr_expression_list_opt:
    %empty                              { $$ = fresh<Exprs>(); }
  | attr_expression_list
;

attr_expression_list:
    attr_expression                     { $$ = fresh<Exprs>(); $$->push_back($1); }
  | attr_expression COMMA attr_expression_list
                                        { $$ = $3; $$->push_back($1); }
  | error COMMA attr_expression_list    { $$ = $3; }
;

/* Like the expressions': the levels a value only passes through are
   skipped (a primary expression is a postfix one of its own, an operand of
   a binary operator is a postfix or prefix one), and the binary operators
   are one nonterminal whose conflicts the operators' declared precedence
   settles. A single name as an attribute's argument took sixteen
   reductions through the levels, one per precedence step. */
attr_expression:
    attr_binary
  | attr_binary QUEST attr_expression COLON attr_expression
                                        { $$ = mk<QUESTION>($1, $3, $5); }
;

attr_postfix:
    IDENT                               { $$ = var($1.name()); }
  | NAMED_TYPE                          { $$ = var($1.name()); }
  | LPAREN attr_expression RPAREN       { $$ = $2; }
  | IDENT IDENT                         { $$ = mk<CALL>(var($1.name()), Exprs{var($2.name())}); }
  | CST_INT                             { $$ = cstInt($1.view()); }
  | string_constant                     { $$ = mk<CONSTANT>(mk<CONS_STRING>(std::move(*$1.s))); }
  | CONST                               { $$ = var("aconst"); }
  | VOLATILE                            { $$ = var("__noreturn__"); }
  | CST_INT COLON CST_INT               { $$ = var(own($1.view()) + ":" + own($3.view())); }
  | DEFAULT COLON CST_INT               { $$ = var("default:" + own($3.view())); }
  | IDENT LPAREN RPAREN                 { $$ = mk<CALL>(var($1.name()), Exprs{var("")}); }
  | IDENT attribute_argument_list       { $$ = mk<CALL>(var($1.name()), rev($2)); }
  | attr_postfix ARROW any_identifier   { $$ = mk<MEMBEROFPTR>($1, *$3); }
  | attr_postfix DOT any_identifier     { $$ = mk<MEMBEROF>($1, *$3); }
  | attr_postfix LBRACKET attr_expression RBRACKET
                                        { $$ = mk<INDEX>($1, $3); }
;

/* The operand of a unary operator. */
attr_unary:
    attr_postfix
  | attr_prefix
;

/* An operator in front. */
attr_prefix:
    SIZEOF unary_expression             { $$ = mk<EXPR_SIZEOF>($2.e); }
  | SIZEOF LPAREN type_name RPAREN      { $$ = mk<TYPE_SIZEOF>(specOf($3.spec), $3.dt); }
  | ALIGNOF unary_expression            { $$ = mk<EXPR_ALIGNOF>($2.e); }
  | ALIGNOF LPAREN type_name RPAREN     { $$ = mk<TYPE_ALIGNOF>(specOf($3.spec), $3.dt); }
  | PLUS attr_unary                     { $$ = mk<UNARY>(UPLUS, $2); }
  | MINUS attr_unary                    { $$ = mk<UNARY>(UMINUS, $2); }
  | STAR attr_unary                     { $$ = mk<UNARY>(MEMOF, $2); }
  | AND attr_unary                      { $$ = mk<UNARY>(ADDROF, $2); }
  | EXCLAM attr_unary                   { $$ = mk<UNARY>(NOT, $2); }
  | TILDE attr_unary                    { $$ = mk<UNARY>(BNOT, $2); }
;

attr_binary:
    attr_postfix
  | attr_prefix
  | attr_binary STAR attr_binary        { $$ = mk<BINARY>(MUL, $1, $3); }
  | attr_binary SLASH attr_binary       { $$ = mk<BINARY>(DIV, $1, $3); }
  | attr_binary PERCENT attr_binary     { $$ = mk<BINARY>(MOD, $1, $3); }
  | attr_binary PLUS attr_binary        { $$ = mk<BINARY>(ADD, $1, $3); }
  | attr_binary MINUS attr_binary       { $$ = mk<BINARY>(SUB, $1, $3); }
  | attr_binary INF_INF attr_binary     { $$ = mk<BINARY>(SHL, $1, $3); }
  | attr_binary SUP_SUP attr_binary     { $$ = mk<BINARY>(SHR, $1, $3); }
  | attr_binary INF attr_binary         { $$ = mk<BINARY>(LESS, $1, $3); }
  | attr_binary SUP attr_binary         { $$ = mk<BINARY>(GREATER, $1, $3); }
  | attr_binary INF_EQ attr_binary      { $$ = mk<BINARY>(LESS_EQUAL, $1, $3); }
  | attr_binary SUP_EQ attr_binary      { $$ = mk<BINARY>(GREATER_EQUAL, $1, $3); }
  | attr_binary EQ_EQ attr_binary       { $$ = mk<BINARY>(EQUAL, $1, $3); }
  | attr_binary EXCLAM_EQ attr_binary   { $$ = mk<BINARY>(NOT_EQUAL, $1, $3); }
  | attr_binary AND attr_binary         { $$ = mk<BINARY>(BAND, $1, $3); }
  | attr_binary CIRC attr_binary        { $$ = mk<BINARY>(BXOR, $1, $3); }
  | attr_binary PIPE attr_binary        { $$ = mk<BINARY>(BOR, $1, $3); }
  | attr_binary AND_AND attr_binary     { $$ = mk<BINARY>(LAND, $1, $3); }
  | attr_binary PIPE_PIPE attr_binary   { $$ = mk<BINARY>(LOR, $1, $3); }
;

/* -------------------------------------------------------------------- pragmas */

pragma:
    PRAGMA attr_expression PRAGMA_EOL   { $$ = mk<PRAGMADEF>($2, *$1); }
  | PRAGMA attr_expression SEMICOLON PRAGMA_EOL
                                        { $$ = mk<PRAGMADEF>($2, *$1); }
  | PRAGMA_LINE                         { $$ = mk<PRAGMADEF>(var(own($1.view())), *$1.loc); }
;

%%

namespace Cparser {

std::vector<const Cabs::definition*> runParser(LexFn lex) {
  cparserLex = lex;
  parseResult = nullptr;
  scopeMarks.clear();
  startDefinitionNotes();
  struct Cleanup {
    ~Cleanup() {
      for (void* p : stackBlocks) std::free(p);
      stackBlocks.clear();
      scopeMarks.clear();
    }
  } cleanup;
  int rc = yyparse();
  if (rc != 0 || parseResult == nullptr) {
    // Recovery ran out of states that take `error`, or of input.
    throw Errormsg::SyntaxError();
  }
  return std::move(*parseResult);
}

}  // namespace Cparser
