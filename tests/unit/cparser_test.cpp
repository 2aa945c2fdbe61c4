// The C parser: trees built for the forms of the grammar, the typedef-name
// bookkeeping it does through the lexer hooks, error recovery, and inputs
// deep or long enough to overflow a fixed-size parse stack.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "errormsg.h"
#include "errormsg_parse.h"
#include "frontend/cabs.h"
#include "frontend/cabshelper.h"
#include "frontend/clexer.h"
#include "frontend/cparser.h"
#include "frontend/cprint.h"
#include "scoped.h"
#include "zop/state.h"
#include "frontend/whitetrack.h"
#include "test_output.h"

using namespace Cabs;

namespace {

using Defs = std::vector<const definition*>;

// Feeds one source string to the lexer and returns the definitions the parser builds from it. The
// Finish guard closes the lexer when the function is left, also when Cparser::interpret throws, as
// it does in the fatal error tests; without it the next test would start with the lexer still open
// on the old string.
Defs parse(const std::string& src) {
  Clexer::initFromString(src);
  struct Finish {
    ~Finish() { Clexer::finish(); }
  } finish;
  return Cparser::interpret(Clexer::lex);
}

// --- A compact text form of the parts of the tree the tests look at ----------

std::string dumpExpr(const expression* e);

// Joins the names with commas and drops the arguments, so tests that care about arguments read
// them from the tree themselves. Two qualifiers come out as "const,volatile", no attributes as an
// empty string.
std::string dumpAttrs(const attributes& as) {
  std::string s;
  for (const attribute& a : as) s += (s.empty() ? "" : ",") + a.name;
  return s;
}

// Prints a declarator from the node next to the base type inwards, with B at the place where the
// declared name stands. For "int a[10][20]" the outer node is therefore the last suffix:
// ARRAY(ARRAY(B,10),20). For "int *const *p" it is the first star: PTR[const](PTR[](B)).
std::string dumpDecl(const decl_type* d) {
  switch (d->kind) {
    case decl_type::JUSTBASE: return "B";
    case decl_type::PARENDECL: return "PAREN(" + dumpDecl(cast<PARENDECL>(d)->inner) + ")";
    case decl_type::ARRAY: {
      auto a = cast<ARRAY>(d);
      return "ARRAY(" + dumpDecl(a->inner) + "," + dumpExpr(a->size) + ")";
    }
    case decl_type::PTR: {
      auto p = cast<PTR>(d);
      return "PTR[" + dumpAttrs(p->attrs) + "](" + dumpDecl(p->inner) + ")";
    }
    case decl_type::PROTO: {
      auto p = cast<PROTO>(d);
      // Of the parameters only their number is printed, which is enough to tell "f()" from
      // "f(void)": the first gives PROTO(B;0), the second PROTO(B;1), since the void counts as a
      // parameter here. A trailing "..." is not counted but adds ";va".
      return "PROTO(" + dumpDecl(p->result) + ";" + std::to_string(p->params.size()) +
             (p->variadic ? ";va" : "") + ")";
    }
  }
  return "?";
}

// The operator's enumerator value is the index into the table, so the strings must stand in the
// order in which binary_operator declares its members. An operator inserted in the enumeration
// needs its text at the same position here, or the ones after it are printed under a wrong name.
const char* binName(binary_operator op) {
  static const char* names[] = {"+",  "-",  "*",  "/",  "%",  "&&", "||", "&",  "|",  "^",
                                "<<", ">>", "==", "!=", "<",  ">",  "<=", ">=", "=",  "+=",
                                "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
  return names[op];
}
// Indexed by enumerator value like binName. The spellings "u-" and "u+" keep the unary signs apart
// from the binary ones in a dump, and the "post" prefix keeps x++ apart from ++x.
const char* unName(unary_operator op) {
  static const char* names[] = {"u-", "u+", "!", "~", "*", "&", "++", "--", "post++", "post--"};
  return names[op];
}

std::string dumpInit(const init_expression* i);

// Writes an expression in prefix form with every operator in its own brackets, so grouping can be
// read off the text: "a - b - c" gives (- (- a b) c). Parentheses of the source are nodes of their
// own and show as (paren x). An omitted operand is a NOTHING node and shows as "_", as in (? a _
// b) for "a ?: b".
std::string dumpExpr(const expression* e) {
  switch (e->kind) {
    case expression::NOTHING: return "_";
    case expression::UNARY: {
      auto u = cast<UNARY>(e);
      return std::string("(") + unName(u->op) + " " + dumpExpr(u->operand) + ")";
    }
    case expression::LABELADDR: return "(&& " + cast<LABELADDR>(e)->label + ")";
    case expression::BINARY: {
      auto b = cast<BINARY>(e);
      return std::string("(") + binName(b->op) + " " + dumpExpr(b->left) + " " +
             dumpExpr(b->right) + ")";
    }
    case expression::QUESTION: {
      auto q = cast<QUESTION>(e);
      return "(? " + dumpExpr(q->cond) + " " + dumpExpr(q->thenE) + " " + dumpExpr(q->elseE) +
             ")";
    }
    // The operand of a cast is an initialiser, not an expression, because a compound literal such
    // as "(struct s){ .a = 1 }" uses the same node. Only the declarator of the type is printed, so
    // a cast to int and one to a struct both start with "cast:B".
    case expression::CAST: {
      auto c = cast<CAST>(e);
      return "(cast:" + dumpDecl(c->decl) + " " + dumpInit(c->init) + ")";
    }
    case expression::CALL: {
      auto c = cast<CALL>(e);
      std::string s = "(call " + dumpExpr(c->func);
      for (auto a : c->args) s += " " + dumpExpr(a);
      return s + ")";
    }
    case expression::COMMA: {
      std::string s = "(,";
      for (auto a : cast<Cabs::COMMA>(e)->exprs) s += " " + dumpExpr(a);
      return s + ")";
    }
    case expression::CONSTANT: {
      const constant* c = cast<CONSTANT>(e)->cst;
      switch (c->kind) {
        case constant::CONS_INT: return std::string(cast<CONS_INT>(c)->text());
        case constant::CONS_FLOAT: return std::string(cast<CONS_FLOAT>(c)->text);
        case constant::CONS_STRING: return "\"" + cast<CONS_STRING>(c)->str + "\"";
        // Wide strings are kept as a list of character codes, each printed with a comma after it,
        // the last one included: L"ab" gives L[97,98,].
        case constant::CONS_WSTRING: {
          std::string s = "L[";
          for (int64_t v : cast<CONS_WSTRING>(c)->chars) s += std::to_string(v) + ",";
          return s + "]";
        }
        case constant::CONS_CHAR: return "'c'";
        case constant::CONS_WCHAR: return "L'c'";
      }
      return "?";
    }
    case expression::PAREN: return "(paren " + dumpExpr(cast<PAREN>(e)->expr) + ")";
    case expression::VARIABLE: return cast<VARIABLE>(e)->name;
    case expression::EXPR_SIZEOF: return "(sizeof " + dumpExpr(cast<EXPR_SIZEOF>(e)->expr) + ")";
    case expression::TYPE_SIZEOF: return "(sizeoft:" + dumpDecl(cast<TYPE_SIZEOF>(e)->decl) + ")";
    case expression::EXPR_ALIGNOF: return "(alignof " + dumpExpr(cast<EXPR_ALIGNOF>(e)->expr) + ")";
    case expression::TYPE_ALIGNOF: return "(alignoft)";
    case expression::INDEX: {
      auto i = cast<INDEX>(e);
      return "([] " + dumpExpr(i->array) + " " + dumpExpr(i->index) + ")";
    }
    case expression::MEMBEROF: {
      auto m = cast<MEMBEROF>(e);
      return "(. " + dumpExpr(m->object) + " " + m->field + ")";
    }
    case expression::MEMBEROFPTR: {
      auto m = cast<MEMBEROFPTR>(e);
      return "(-> " + dumpExpr(m->object) + " " + m->field + ")";
    }
    // The statements inside a GNU statement expression are not printed, so a test on this text
    // shows that the form was recognised and nothing about its contents.
    case expression::GNU_BODY: return "(body)";
    case expression::EXPR_PATTERN: return "(@expr " + cast<EXPR_PATTERN>(e)->name + ")";
  }
  return "?";
}

// Prints a designator by following its chain of parts: ".a.b[1]" is a field, whose rest is a
// field, whose rest is an index, whose rest is NEXT_INIT. That last kind prints as nothing and
// ends the recursion. An element without a designator is a bare NEXT_INIT.
std::string dumpWhat(const initwhat* w) {
  switch (w->kind) {
    case initwhat::NEXT_INIT: return "";
    case initwhat::FIELD_INIT: {
      auto f = cast<FIELD_INIT>(w);
      return "." + f->field + dumpWhat(f->rest);
    }
    case initwhat::INDEX_INIT: {
      auto i = cast<INDEX_INIT>(w);
      return "[" + dumpExpr(i->index) + "]" + dumpWhat(i->rest);
    }
    case initwhat::INDEX_RANGE_INIT: {
      auto r = cast<INDEX_RANGE_INIT>(w);
      return "[" + dumpExpr(r->low) + "..." + dumpExpr(r->high) + "]";
    }
  }
  return "?";
}

// Each element of a braced list gets a space before it, and an "=" when it has a designator. The
// older spellings "x: 2" and "[4] 5" thus print the same as ".x = 2" and "[4] = 5", namely ".x=2"
// and "[4]=5".
std::string dumpInit(const init_expression* i) {
  switch (i->kind) {
    case init_expression::NO_INIT: return "noinit";
    case init_expression::SINGLE_INIT: return dumpExpr(cast<SINGLE_INIT>(i)->expr);
    case init_expression::COMPOUND_INIT: {
      std::string s = "{";
      for (const init_element& el : cast<COMPOUND_INIT>(i)->elems)
        s += " " + dumpWhat(el.what) + (el.what->kind == initwhat::NEXT_INIT ? "" : "=") +
             dumpInit(el.init);
      return s + " }";
    }
  }
  return "?";
}

// The table is indexed by the kind's enumerator value and must keep the order in which statement
// declares its kinds. The expected strings of the statement tests are made of these names.
const char* stmtName(const statement* s) {
  static const char* names[] = {
      "EMPTY",    "COMPUTATION", "BLOCK",     "SEQUENCE",   "IF",       "WHILE",
      "DO_WHILE", "FOR",         "BREAK",     "CONTINUE",   "RETURN",   "SWITCH",
      "CASE",     "CASE_RANGE",  "DEFAULT",   "LABEL",      "GOTO",     "COMPUTED_GOTO",
      "DEFINITION", "ASM",       "TRY_EXCEPT", "TRY_FINALLY", "SPAWN",  "LINKED",
      "FUNDEF"};
  return names[s->kind];
}

// The statement kinds of a statement and of the statements it holds directly
// (IF(COMPUTATION,EMPTY), ...).
std::string dumpStmt(const statement* s) {
  std::string n = stmtName(s);
  // Wraps the dumps of the given sub-statements in the name of the current one, separated by
  // commas. An empty list still prints its brackets, so an empty block reads BLOCK() and not
  // BLOCK.
  auto sub = [&](std::vector<const statement*> l) {
    std::string r = n + "(";
    for (std::size_t i = 0; i < l.size(); i++) r += (i ? "," : "") + dumpStmt(l[i]);
    return r + ")";
  };
  // Kinds without a case here print their bare name even when they hold statements. "while (1) do
  // break; while (0);" thus gives WHILE(DO_WHILE), without the break, and the __try statements
  // show no bodies. An if with no else has an EMPTY statement as its second part.
  switch (s->kind) {
    case statement::IF_STMT: return sub({cast<IF_STMT>(s)->thenS, cast<IF_STMT>(s)->elseS});
    case statement::WHILE_STMT: return sub({cast<WHILE_STMT>(s)->body});
    case statement::FOR_STMT: return sub({cast<FOR_STMT>(s)->body});
    case statement::SWITCH_STMT: return sub({cast<SWITCH_STMT>(s)->body});
    case statement::CASE_STMT: return sub({cast<CASE_STMT>(s)->stmt});
    case statement::CASE_RANGE_STMT: return sub({cast<CASE_RANGE_STMT>(s)->stmt});
    case statement::DEFAULT_STMT: return sub({cast<DEFAULT_STMT>(s)->stmt});
    case statement::LABEL_STMT: return sub({cast<LABEL_STMT>(s)->stmt});
    case statement::SPAWN_STMT: return sub({cast<SPAWN_STMT>(s)->stmt});
    case statement::LINKED_STMT: return sub({cast<LINKED_STMT>(s)->body});
    case statement::BLOCK_STMT: return sub(cast<BLOCK_STMT>(s)->blk.stmts);
    default: return n;
  }
}

// The body of the last function definition of a file.
const Cabs::block& lastBody(const Defs& defs) {
  // The last definition must be a function, since cast expects a FUNDEF. The reference points into
  // the tree and not into the vector, so it may be taken from a temporary list.
  return cast<FUNDEF>(defs.back())->body;
}

// Prints the top-level statements of the last function, separated by spaces. To look at a function
// that is not the last, callers pass a list holding just that definition, as in
// dumpBody({defs[1]}).
std::string dumpBody(const Defs& defs) {
  std::string s;
  for (auto st : lastBody(defs).stmts) s += (s.empty() ? "" : " ") + dumpStmt(st);
  return s;
}

// The declarator of the first name declared by the first definition.
const Cabs::name& firstName(const Defs& defs) {
  // A plain declaration pairs each name with an initialiser, hence the extra ".nm"; a typedef
  // holds bare names, and a function has a single head. Other kinds of definition must not come
  // first, and an empty list makes at() throw.
  const definition* d = defs.at(0);
  if (auto dd = dyn_cast<DECDEF>(d)) return dd->group.names.at(0).nm;
  if (auto td = dyn_cast<Cabs::TYPEDEF>(d)) return td->group.names.at(0);
  return cast<FUNDEF>(d)->head.nm;
}

// The initialiser of the only variable of the last definition.
const init_expression* lastInit(const Defs& defs) {
  return cast<DECDEF>(defs.back())->group.names.at(0).init;
}

class CparserTest : public ::testing::Test {
 protected:
  // The parser's tables and the error flag outlive a test, and tests with recovered errors leave
  // the flag set. Resetting both here lets each test check hadErrors for its own input.
  void SetUp() override {
    Cparser::init();
    Errormsg::state.hadErrors = false;
  }
};

// --- Declarators -----------------------------------------------------------

struct DeclCase {
  const char* src;
  const char* name;
  const char* decl;
};

class DeclaratorTest : public CparserTest, public ::testing::WithParamInterface<DeclCase> {};

TEST_P(DeclaratorTest, Shape) {
  Defs defs = parse(GetParam().src);
  const Cabs::name& n = firstName(defs);
  EXPECT_EQ(n.name, GetParam().name);
  EXPECT_EQ(dumpDecl(n.decl), GetParam().decl);
}

// The expected text is easiest to check from the outside. In "int (*f(int a))(char b)" the outer
// PROTO is the list with b, its result is the parenthesised pointer, and within that the PROTO
// with a belongs to f, whose place is the B. The last row shows that a typedef with an initialiser
// is accepted and that its declarator is unaffected.
INSTANTIATE_TEST_SUITE_P(
    Forms, DeclaratorTest,
    ::testing::Values(DeclCase{"int *const *p;", "p", "PTR[const](PTR[](B))"},
                      DeclCase{"int * const volatile p;", "p", "PTR[const,volatile](B)"},
                      DeclCase{"int (*fp)(int, ...);", "fp", "PROTO(PAREN(PTR[](B));1;va)"},
                      DeclCase{"int a[10][20];", "a", "ARRAY(ARRAY(B,10),20)"},
                      DeclCase{"int f();", "f", "PROTO(B;0)"},
                      DeclCase{"int f(void);", "f", "PROTO(B;1)"},
                      DeclCase{"int (*f(int a))(char b);", "f", "PROTO(PAREN(PTR[](PROTO(B;1)));1)"},
                      DeclCase{"char *(*(*x)[3])(void);", "x",
                               "PTR[](PROTO(PAREN(PTR[](ARRAY(PAREN(PTR[](B)),3)));1))"},
                      DeclCase{"typedef int t = 3;", "t", "B"}));

// The const after the star qualifies the pointer, so it must not turn up among the specifiers,
// which describe the int. One specifier, a type, is what should be left there.
TEST_F(CparserTest, PointerQualifiersAreAttributesNotSpecifiers) {
  Defs defs = parse("int *const p;");
  auto d = cast<DECDEF>(defs[0]);
  ASSERT_EQ(d->group.spec.size(), 1u);
  EXPECT_TRUE(isa<SpecType>(d->group.spec[0]));
}

// The assembler name is stored as an attribute like the ones after it, in source order. Its string
// becomes the first argument, a string constant, which is why the dump shows quotes.
TEST_F(CparserTest, AsmLabelAndAttributesFollowTheDeclarator) {
  Defs defs = parse("int f(void) __asm__(\"g\") __attribute__((used));");
  const Cabs::name& n = firstName(defs);
  ASSERT_EQ(n.attrs.size(), 2u);
  EXPECT_EQ(n.attrs[0].name, "__asm__");
  EXPECT_EQ(dumpExpr(n.attrs[0].args.at(0)), "\"g\"");
  EXPECT_EQ(n.attrs[1].name, "__attribute__");
  EXPECT_EQ(dumpExpr(n.attrs[1].args.at(0)), "used");
}

// --- Typedef names ---------------------------------------------------------

TEST_F(CparserTest, TypedefNameBecomesATypeAtItsSemicolon) {
  // The second T is scanned right after the semicolon, so the typedef must have reached the lexer
  // by then. If it came later, T would be an ordinary identifier and "T x;" would not yield a
  // Tnamed specifier with x as the declared name.
  Defs defs = parse("typedef int T; T x;");
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_TRUE(isa<Cabs::TYPEDEF>(defs[0]));
  auto d = cast<DECDEF>(defs[1]);
  ASSERT_EQ(d->group.spec.size(), 1u);
  EXPECT_EQ(cast<Tnamed>(cast<SpecType>(d->group.spec[0])->ts)->name, "T");
  EXPECT_EQ(d->group.names.at(0).nm.name, "x");
}

// A typedef name right after a type specifier is the declared name; after
// any other specifier it is a further type specifier.
TEST_F(CparserTest, TypedefNameAfterSpecifiers) {
  Defs defs = parse("typedef int T; unsigned T; int *p = &T;");
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(cast<DECDEF>(defs[1])->group.names.at(0).nm.name, "T");
  // From the ";" of that declaration on, T is an ordinary identifier.
  EXPECT_EQ(dumpInit(lastInit(defs)), "(& T)");
  // In these sources "static" or "const" stands directly before T, so T is read as the type and
  // nothing is left to be declared. The result is an ONLYTYPEDEF at index 1, after the typedef
  // itself.
  for (const char* src : {"typedef int T; static T;", "typedef int T; int const T;"}) {
    SCOPED_TRACE(src);
    EXPECT_TRUE(isa<ONLYTYPEDEF>(parse(src).at(1)));
  }
}

TEST_F(CparserTest, BlockScopesHideTypedefNamesUntilTheirEnd) {
  // Inside f, "int T" hides the typedef, so "T = 1;" is an assignment and dumps as COMPUTATION.
  // The "T y;" after the function parses as a declaration because the end of the body brings the
  // type back.
  Defs defs = parse(
      "typedef int T;\n"
      "void f(void) { int T; T = 1; { typedef char U; } U u; }\n"
      "T y;");
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(dumpBody({defs[1]}), "DEFINITION COMPUTATION BLOCK(DEFINITION) DEFINITION");
  EXPECT_TRUE(isa<DECDEF>(defs[2]));
}

// The first clause of a for statement declares its names for the statement
// only: afterwards a typedef name they hid is a type again.
TEST_F(CparserTest, ForClauseDeclarationsEndWithTheStatement) {
  // The three loops end in different ways: with an expression statement, a block, and an if
  // without an else. The last is the delicate one: to know that no else follows, the parser must
  // look at the next token, which is the T of "T w;". That T must still count as a type although
  // it is seen before the loop is complete.
  Defs defs = parse(
      "typedef int T;\n"
      "void f(void) { for (int T = 0; T < 3; T++) T++; T y; for (int T = 0;;) { } T z;\n"
      "  for (int T = 0;;) if (T) T++; T w; }");
  EXPECT_EQ(dumpBody(defs),
            "FOR(COMPUTATION) DEFINITION FOR(BLOCK()) DEFINITION FOR(IF(COMPUTATION,EMPTY)) "
            "DEFINITION");
  auto y = cast<DECDEF>(cast<DEFINITION_STMT>(lastBody(defs).stmts[1])->def);
  EXPECT_TRUE(isa<Tnamed>(cast<SpecType>(y->group.spec[0])->ts));
}

// --- Hooks -----------------------------------------------------------------

// Records every hook call and passes it on to the lexer.
struct HookLog {
  static std::vector<std::string>& log() {
    static std::vector<std::string> l;
    return l;
  }
  // These hold the hooks that were in place before install. They are static because the
  // replacements are lambdas without captures, the sort that converts to a plain function pointer,
  // and so can reach the saved hooks only through static storage.
  static inline void (*addId)(Util::Name) = nullptr;
  static inline void (*addType)(Util::Name) = nullptr;
  static inline void (*push)() = nullptr;
  static inline void (*pop)() = nullptr;
  // Saves the current hooks, then puts logging ones in their place. The hooks must not already be
  // the logging ones, or addId would point at the wrapper itself and the first identifier would
  // recurse without end. The log is cleared first, so it covers a single parse.
  static void install() {
    log().clear();
    addId = Lexerhack::add_identifier;
    addType = Lexerhack::add_type;
    push = Lexerhack::push_context;
    pop = Lexerhack::pop_context;
    Lexerhack::add_identifier = [](Util::Name s) { log().push_back("id " + s); addId(s); };
    Lexerhack::add_type = [](Util::Name s) { log().push_back("type " + s); addType(s); };
    Lexerhack::push_context = [] { log().push_back("push"); push(); };
    Lexerhack::pop_context = [] { log().push_back("pop"); pop(); };
  }
  // Adds one for each push and takes one off for each pop; "id" and "type" entries count nothing.
  // Zero means that as many scopes were closed as opened. It does not check the order, so a pop
  // ahead of its push would also give zero.
  static int balance() {
    int n = 0;
    for (auto& s : log()) n += s == "push" ? 1 : s == "pop" ? -1 : 0;
    return n;
  }
};

// Does the same as parse but with the hooks logged. The wrappers go in after
// Clexer::initFromString and before the first token is read, so that they wrap the hooks in force
// for this source and miss no call.
Defs parseLogged(const std::string& src) {
  Clexer::initFromString(src);
  struct Finish {
    ~Finish() { Clexer::finish(); }
  } finish;
  HookLog::install();
  return Cparser::interpret(Clexer::lex);
}

std::string joined(const std::vector<std::string>& l) {
  std::string s;
  for (auto& x : l) s += (s.empty() ? "" : "; ") + x;
  return s;
}

TEST_F(CparserTest, HookCallsOfDeclarationsAndFunctions) {
  parseLogged("typedef int T, U; int g(int x); int f(int a) { int b; }");
  // A prototype opens and closes a scope without declaring its parameters: "int g(int x)" gives
  // "push; pop; id g", with no "id x". For the definition of f, once its name is known, a second
  // scope is opened for a, and the body opens a third for b; the two pops at the end close these.
  EXPECT_EQ(joined(HookLog::log()),
            "type T; type U; push; pop; id g; push; pop; id f; push; id a; push; id b; pop; pop");
}

TEST_F(CparserTest, FunctionNameAndPrototypeOfANestedDeclarator) {
  // The parameter declared is that of f itself, not of the function f returns.
  parseLogged("int (*f(int a))(char b) { }");
  // The two push and pop pairs at the start are the two parameter lists, (int a) and (char b),
  // read before the name can be announced. After "id f" comes the scope with a, then the scope of
  // the empty body. There is no "id b".
  EXPECT_EQ(joined(HookLog::log()), "push; pop; push; pop; id f; push; id a; push; pop; pop");
}

// --- Expressions -----------------------------------------------------------

struct ExprCase {
  const char* expr;
  const char* dump;
};

class ExpressionTest : public CparserTest, public ::testing::WithParamInterface<ExprCase> {};

TEST_P(ExpressionTest, Shape) {
  // The expression is placed as the initialiser of a variable, so rows may also hold a braced
  // initialiser. A comma expression has to stand in brackets here, since a bare comma would start
  // the next declarator.
  Defs defs = parse(std::string("int v = ") + GetParam().expr + ";");
  EXPECT_EQ(dumpInit(lastInit(defs)), GetParam().dump);
}

// Some rows show trees that differ from the source. A type passed to a builtin becomes a
// TYPE_SIZEOF argument, so it can stand in a list of expressions. "__builtin_offsetof(struct s,
// a.b[2])" is expanded: zero is cast to a pointer, the first member is reached with "->", later
// ones with "." or an index, and the address of the result is cast. A wide string followed by a
// narrow one gives one wide string.
INSTANTIATE_TEST_SUITE_P(
    Forms, ExpressionTest,
    ::testing::Values(
        ExprCase{"a = b = c", "(= a (= b c))"}, ExprCase{"a - b - c", "(- (- a b) c)"},
        ExprCase{"a + b * c << d", "(<< (+ a (* b c)) d)"},
        ExprCase{"a || b && c | d ^ e & f == g < h", "(|| a (&& b (| c (^ d (& e (== f (< g h)))))))"},
        ExprCase{"a ? b : c ? d : e", "(? a b (? c d e))"}, ExprCase{"a ?: b", "(? a _ b)"},
        ExprCase{"a ? b, c : d", "(? a (, b c) d)"}, ExprCase{"(x)", "(paren x)"},
        ExprCase{"(x, y)", "(paren (, x y))"}, ExprCase{"f()", "(call f)"},
        ExprCase{"f((a, b))", "(call f (paren (, a b)))"}, ExprCase{"f(a, b)", "(call f a b)"},
        ExprCase{"&&lab", "(&& lab)"}, ExprCase{"sizeof x", "(sizeof x)"},
        ExprCase{"sizeof(int)", "(sizeoft:B)"}, ExprCase{"sizeof(x)", "(sizeof (paren x))"},
        ExprCase{"sizeof(int *[3])", "(sizeoft:PTR[](ARRAY(B,3)))"},
        ExprCase{"-(int)x", "(u- (cast:B x))"}, ExprCase{"!~*&x", "(! (~ (* (& x))))"},
        ExprCase{"x->y.z[1]++", "(post++ ([] (. (-> x y) z) 1))"},
        ExprCase{"a[1, 2]", "([] a (, 1 2))"},
        ExprCase{"__builtin_va_arg(ap, int)", "(call __builtin_va_arg ap (sizeoft:B))"},
        ExprCase{"__builtin_types_compatible_p(int, char *)",
                 "(call __builtin_types_compatible_p (sizeoft:B) (sizeoft:PTR[](B)))"},
        ExprCase{"__builtin_offsetof(struct s, a.b[2])",
                 "(cast:B (& ([] (. (-> (paren (cast:PTR[](B) 0)) a) b) 2)))"},
        ExprCase{"\"ab\" \"cd\"", "\"abcd\""},
        ExprCase{"L\"ab\" \"cd\"", "L[97,98,99,100,]"},
        ExprCase{"(struct s){ .a = 1, [2] = 3, }", "(cast:B { .a=1 [2]=3 })"},
        ExprCase{"{ [0 ... 3] = 1, x: 2, .a.b[1] = 3, [4] 5, 6 }",
                 "{ [0...3]=1 .x=2 .a.b[1]=3 [4]=5 6 }"},
        ExprCase{"({ 1; })", "(body)"}));

TEST_F(CparserTest, FunctionNameInStrings) {
  // The name is filled in while parsing and then joined with its neighbours, so "<" __FUNCTION__
  // ">" inside f is the single string "<f>". The text used outside a function differs before the
  // first function and after one has ended, which is why a and c expect different strings.
  Defs defs = parse(
      "char *a = __FUNCTION__;\n"
      "void f(void) { char *b = \"<\" __FUNCTION__ \">\"; }\n"
      "char *c = __PRETTY_FUNCTION__;");
  EXPECT_EQ(dumpInit(cast<DECDEF>(defs[0])->group.names[0].init), "\"<outside any function>\"");
  auto inner = cast<DECDEF>(cast<DEFINITION_STMT>(cast<FUNDEF>(defs[1])->body.stmts[0])->def);
  EXPECT_EQ(dumpInit(inner->group.names[0].init), "\"<f>\"");
  EXPECT_EQ(dumpInit(lastInit(defs)), "\"<__FUNCTION__ used outside any functions>\"");
}

// --- Statements ------------------------------------------------------------

struct StmtCase {
  const char* body;
  const char* dump;
};

class StatementTest : public CparserTest, public ::testing::WithParamInterface<StmtCase> {};

TEST_P(StatementTest, Shape) {
  Defs defs = parse(std::string("void f(void) { ") + GetParam().body + " }");
  EXPECT_EQ(dumpBody(defs), GetParam().dump);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, StatementTest,
    ::testing::Values(
        StmtCase{"if (a) if (b) x(); else y();", "IF(IF(COMPUTATION,COMPUTATION),EMPTY)"},
        StmtCase{"for (;;) ;", "FOR(EMPTY)"}, StmtCase{"{ L: }", "BLOCK(LABEL(EMPTY))"},
        StmtCase{"switch (x) { case 1 ... 5: x(); case 6: default: ; }",
                 "SWITCH(BLOCK(CASE_RANGE(COMPUTATION),CASE(DEFAULT(EMPTY))))"},
        StmtCase{"goto *p; goto L; L: __attribute__((unused)) ;", "COMPUTED_GOTO GOTO LABEL(EMPTY)"},
        StmtCase{"while (1) do break; while (0); return; return 1, 2; continue;",
                 "WHILE(DO_WHILE) RETURN RETURN CONTINUE"},
        StmtCase{"tav_spawn tav_spawn x(); tav_linked (s) f(x);",
                 "SPAWN(SPAWN(COMPUTATION)) LINKED(COMPUTATION)"},
        StmtCase{"tav_spawn { a(); }", "SPAWN(BLOCK(COMPUTATION))"},
        StmtCase{"int g(int a) { return a; } int h;", "FUNDEF DEFINITION"},
        StmtCase{"#pragma foo\n x;", "COMPUTATION"},
        StmtCase{"asm(\"nop\"); __asm__ __volatile__ (\"\" : : : \"memory\");", "ASM ASM"}));

TEST_F(CparserTest, CommaStatementAndConditions) {
  Defs defs = parse("void f(void) { x = 1, y = 2; if ((x)) ; if (x, y) ; }");
  auto& st = lastBody(defs).stmts;
  EXPECT_EQ(dumpExpr(cast<COMPUTATION>(st[0])->expr), "(, (= x 1) (= y 2))");
  // The brackets that belong to the if are not part of the condition. Just the inner pair of "if
  // ((x))" becomes a PAREN node, which lets a later pass tell it from "if (x)".
  EXPECT_EQ(dumpExpr(cast<IF_STMT>(st[1])->cond), "(paren x)");
  EXPECT_EQ(dumpExpr(cast<IF_STMT>(st[2])->cond), "(, x y)");
}

TEST_F(CparserTest, LocalLabelsAndBlockLocations) {
  Defs defs = parse("void f(void) {\n { __label__ a, b; __label__ c; a: ; }\n}");
  auto b = cast<BLOCK_STMT>(lastBody(defs).stmts.at(0));
  EXPECT_EQ(b->blk.labels, (std::vector<Util::Name>{"a", "b", "c"}));
  EXPECT_EQ(b->loc.line, 2);
}

TEST_F(CparserTest, AsmOperands) {
  Defs defs = parse(
      "void f(void) { asm volatile (\"a\" \"b\" : \"=r\" (x) : [in] \"r\" (y) : \"memory\"); "
      "asm (\"c\"); }");
  auto a = cast<ASM_STMT>(lastBody(defs).stmts.at(0));
  EXPECT_EQ(dumpAttrs(a->quals), "volatile");
  // The pieces of the template stay separate here, whereas adjacent strings in an expression are
  // joined to one constant.
  EXPECT_EQ(a->templ, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(a->details.has_value());
  ASSERT_EQ(a->details->outputs.size(), 1u);
  EXPECT_FALSE(a->details->outputs[0].name.has_value());
  EXPECT_EQ(a->details->outputs[0].constraint, "=r");
  EXPECT_EQ(dumpExpr(a->details->outputs[0].expr), "x");
  ASSERT_EQ(a->details->inputs.size(), 1u);
  EXPECT_EQ(a->details->inputs[0].name.value_or(""), "in");
  EXPECT_EQ(a->details->clobbers, (std::vector<std::string>{"memory"}));
  // An asm statement without any colon has no details at all, which is different from having
  // details with empty lists.
  EXPECT_FALSE(cast<ASM_STMT>(lastBody(defs).stmts.at(1))->details.has_value());
}

// --- Definitions -----------------------------------------------------------

TEST_F(CparserTest, FileLevelForms) {
  // Empty input and stray semicolons at file level are valid and produce no definitions.
  EXPECT_TRUE(parse("").empty());
  EXPECT_TRUE(parse(";;;").empty());
  Defs defs = parse(
      "struct s { int a; };\n"
      "int;\n"
      "typedef struct s;\n"
      "extern \"C\" int f(void);\n"
      "extern \"C\" { int g; int h; }\n"
      "asm(\"nop\");\n"
      "f(a, b) int a; char *b; ;\n"
      "f(a) { return a; }\n"
      "#pragma p(4)\n");
  ASSERT_EQ(defs.size(), 9u);
  EXPECT_TRUE(isa<ONLYTYPEDEF>(defs[0]));
  EXPECT_TRUE(isa<ONLYTYPEDEF>(defs[1]));
  EXPECT_TRUE(cast<Cabs::TYPEDEF>(defs[2])->group.names.empty());
  EXPECT_EQ(cast<LINKAGEDEF>(defs[3])->defs.size(), 1u);
  EXPECT_EQ(cast<LINKAGEDEF>(defs[4])->language, "C");
  EXPECT_EQ(cast<LINKAGEDEF>(defs[4])->defs.size(), 2u);
  EXPECT_EQ(cast<ASMDEF>(defs[5])->text, "nop");
  EXPECT_EQ(cast<ASMDEF>(defs[5])->loc.line, 6);
  // In this line the semicolons after "int a" and "char *b" end parameter declarations, and the
  // one standing alone ends the declaration of f. The result is one DECDEF without specifiers,
  // whose parameters take their types from the old-style declarations.
  auto proto = cast<DECDEF>(defs[6]);
  EXPECT_TRUE(proto->group.spec.empty());
  auto params = cast<PROTO>(proto->group.names[0].nm.decl)->params;
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].nm.name, "a");
  EXPECT_EQ(dumpDecl(params[1].nm.decl), "PTR[](B)");
  auto f = cast<FUNDEF>(defs[7]);
  // A function defined without a return type gets int as its specifier. Its parameter a has no
  // declaration either, so there is no source position for one and the unknown location is used.
  EXPECT_TRUE(isa<Tint>(cast<SpecType>(f->head.spec.at(0))->ts));
  EXPECT_EQ(cast<PROTO>(f->head.nm.decl)->params.at(0).nm.loc.line,
            Cabshelper::cabslocUnknown.line);
  EXPECT_EQ(dumpExpr(cast<PRAGMADEF>(defs[8])->body), "(call p 4)");
}

TEST_F(CparserTest, OldStyleParametersComeInNameOrder) {
  Defs defs = parse("int f(b, a, c) float a; int b; { }");
  auto f = cast<FUNDEF>(defs[0]);
  // The order must follow the list in the brackets, as this is the order of the arguments in a
  // call; the declarations supply just the types. Here a is declared before b, yet b stays first.
  auto& ps = cast<PROTO>(f->head.nm.decl)->params;
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(ps[0].nm.name, "b");
  EXPECT_TRUE(isa<Tint>(cast<SpecType>(ps[0].spec.at(0))->ts));
  EXPECT_EQ(ps[1].nm.name, "a");
  EXPECT_TRUE(isa<Tfloat>(cast<SpecType>(ps[1].spec.at(0))->ts));
  EXPECT_EQ(ps[2].nm.name, "c");  // undeclared: int

  // The first declaration of a name counts; declarations of other names are dropped.
  defs = parse("int g(a) char a, *z; long a; { }");
  auto& gs = cast<PROTO>(cast<FUNDEF>(defs[0])->head.nm.decl)->params;
  // The list holds a alone: z is declared but not named in the brackets, and "long a" comes after
  // "char a", which has already settled the type.
  ASSERT_EQ(gs.size(), 1u);
  EXPECT_TRUE(isa<Tchar>(cast<SpecType>(gs[0].spec.at(0))->ts));
}

TEST_F(CparserTest, StructUnionAndEnumBodies) {
  Defs defs = parse(
      "struct __attribute__((packed)) s { ; int : 3; int x : 2 __attribute__((packed)); int; "
      "#pragma pack(1)\n };\n"
      "enum e { A = 1, B, };");
  auto s = cast<Tstruct>(cast<SpecType>(cast<ONLYTYPEDEF>(defs[0])->spec[0])->ts);
  EXPECT_EQ(s->tag, "s");
  EXPECT_EQ(dumpAttrs(s->attrs), "__attribute__");
  ASSERT_TRUE(s->fields.has_value());
  ASSERT_EQ(s->fields->size(), 3u);
  EXPECT_EQ((*s->fields)[0].members.at(0).nm.name, Cabshelper::missingFieldName.name);
  EXPECT_EQ(dumpExpr((*s->fields)[0].members[0].width), "3");
  EXPECT_EQ(dumpAttrs((*s->fields)[1].members.at(0).nm.attrs), "__attribute__");
  EXPECT_EQ((*s->fields)[2].members.at(0).width, nullptr);
  auto e = cast<Tenum>(cast<SpecType>(cast<ONLYTYPEDEF>(defs[1])->spec[0])->ts);
  ASSERT_EQ(e->items->size(), 2u);
  // The comma after B adds no third item. B has no value in the source, so its value is a NOTHING
  // node; the parser does not work out the 2.
  EXPECT_EQ(dumpExpr((*e->items)[1].value), "_");
}

TEST_F(CparserTest, AttributeArguments) {
  Defs defs = parse(
      "int x __attribute__((packed, aligned(4), noreturn(), format(printf, 1, 2), const, "
      "volatile, c ? y : 2, section(\".a\" \".b\"), mode(1:2), a b));");
  const Cabs::name& n = firstName(defs);
  ASSERT_EQ(n.attrs.size(), 1u);
  std::string s;
  for (auto a : n.attrs[0].args) s += dumpExpr(a) + " ";
  // All arguments belong to one __attribute__ entry. "noreturn()" is a call with one argument that
  // prints as nothing, hence the space before its bracket; with no arguments the dump would be
  // "(call noreturn)". The keywords const and volatile arrive as the names aconst and
  // __noreturn__, "1:2" is a single argument, and "a b" is treated as a call of a with b.
  EXPECT_EQ(s,
            "packed (call aligned 4) (call noreturn ) (call format printf 1 2) aconst "
            "__noreturn__ (? c y 2) (call section \".a.b\") (call mode 1:2) (call a b) ");
}

TEST_F(CparserTest, PatchRules) {
  Defs defs = parse(
      "@transform { int @name(x); } to { long @name(x); }\n"
      "@transformExpr { @expr(e) + 0 } to { @expr(e) }\n"
      "@specifier(s) y;");
  ASSERT_EQ(defs.size(), 3u);
  auto t = cast<TRANSFORMER>(defs[0]);
  // A pattern variable in the place of a name is kept as a name with the text "@name(x)", so code
  // that compares names must expect this form. Patterns for expressions and specifiers have node
  // kinds of their own.
  EXPECT_EQ(cast<DECDEF>(t->pattern)->group.names.at(0).nm.name, "@name(x)");
  EXPECT_EQ(dumpExpr(cast<EXPRTRANSFORMER>(defs[1])->pattern), "(+ (@expr e) 0)");
  EXPECT_TRUE(isa<SpecPattern>(cast<DECDEF>(defs[2])->group.spec.at(0)));
}

// --- Errors ----------------------------------------------------------------

struct FatalCase {
  const char* src;
};

class FatalErrorTest : public CparserTest, public ::testing::WithParamInterface<FatalCase> {};

// Errors that no enclosing construct recovers from end the parse.
TEST_P(FatalErrorTest, EndsTheParse) {
  EXPECT_THROW(parse(GetParam().src), Errormsg::SyntaxError);
  EXPECT_TRUE(Errormsg::state.hadErrors);
}

// Several rows are close to accepted input. "f();" lacks a type, which is allowed for a function
// with a body but not here. A narrow string followed by a wide one fails, although the opposite
// order is joined. The rule row fails on "into" where "to" is required.
INSTANTIATE_TEST_SUITE_P(Forms, FatalErrorTest,
                         ::testing::Values(FatalCase{"int x { }"}, FatalCase{"f();"},
                                           FatalCase{"int f(void) { int (int); }"},
                                           FatalCase{"@transform { int x; } into { int y; }"},
                                           FatalCase{"char *s = \"a\" L\"b\";"},
                                           FatalCase{"int x __declspec();"}));

// An error reported by a production recovers at the nearest enclosing
// construct that takes `error`: a statement up to its ";", a parenthesised
// list up to its ")", a block up to a "}".
TEST_F(CparserTest, RecoveryFromErrorsOfProductions) {
  Defs defs = parse(
      "void f(void) { x = \"\\400\"; y = sizeof(int (*) const); z = 1; int x { } w; }\n"
      "int after;");
  EXPECT_TRUE(Errormsg::state.hadErrors);
  // The first statement has an octal escape of 256, too large for a char, and is replaced by
  // EMPTY. The second recovers inside its brackets, so the assignment survives with NOTHING as the
  // operand of sizeof. "int x { }" is dropped up to its brace and leaves BLOCK(), after which "w;"
  // parses normally.
  EXPECT_EQ(dumpBody({defs[0]}), "EMPTY COMPUTATION COMPUTATION BLOCK() COMPUTATION");
  auto y = cast<COMPUTATION>(cast<FUNDEF>(defs[0])->body.stmts[1]);
  EXPECT_EQ(dumpExpr(y->expr), "(= y (sizeof (paren _)))");
  EXPECT_EQ(defs.size(), 2u);
}

// In GCC mode a __try statement is reported once and becomes an empty
// statement where it stood: the blocks around it keep their braces and the
// parse goes on.
TEST_F(CparserTest, TryInGccModeIsReportedOnceAndSkipped) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"void f(void) { { { __try { } __except(1) { } } } } int g;",
       " void f ( void ) { { { ; } } } int g ;"},
      {"void f(int x) { __try { x = 1; } __finally { } x = 2; }",
       " void f ( int x ) { ; x = 2 ; }"},
  };
  for (const auto& [src, want] : cases) {
    SCOPED_TRACE(src);
    Errormsg::state.hadErrors = false;
    ::testing::internal::CaptureStderr();
    Defs defs = parse(src);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Errormsg::state.hadErrors);
    // Equal first and last positions mean that the message does not occur twice. They are also
    // equal when it is absent, so the next check is needed to rule that out.
    EXPECT_EQ(err.find("in GCC code"), err.rfind("in GCC code")) << err;
    EXPECT_NE(err.find("in GCC code"), std::string::npos) << err;
    std::string out = TestOutput::written([&](std::FILE* f) {
      // The printer writes to the stream in Whitetrack::state.output, so this is pointed at the
      // test's file while the definitions are printed.
      Util::ScopedValue to(Whitetrack::state.output, f);
      Cprint::print_defs(defs);
    });
    EXPECT_EQ(out, want);
  }
}

// A recovery that drops a parameter list whose "(" opened a scope closes that
// scope, whether the statement ends at a ";" or, as a broken block, at a "}"
// (which then is not the end of the enclosing block).
TEST_F(CparserTest, RecoveryClosesTheScopesOfDroppedSymbols) {
  for (const char* src :
       {"void f(void) { int g(typeof(\"\\400\") b); } typedef int T; T x;",
        "void f(void) { int g(typeof(\"\\400\") b) } } typedef int T; T x;"}) {
    SCOPED_TRACE(src);
    Defs defs = parseLogged(src);
    EXPECT_EQ(HookLog::balance(), 0);
    // The three are f, the typedef and x. The last one depends on the scopes being right, because
    // T must be known as a type at file level once f has ended.
    EXPECT_EQ(defs.size(), 3u);
  }
}

// --- Depth and length ------------------------------------------------------

std::string repeat(const std::string& s, int n) {
  std::string r;
  r.reserve(s.size() * n);
  for (int i = 0; i < n; i++) r += s;
  return r;
}

TEST_F(CparserTest, DeeplyNestedParentheses) {
  const int n = 100000;
  Defs defs = parse("int v = " + repeat("(", n) + "a" + repeat(")", n) + ";");
  // The tree is walked with a loop and not with dumpExpr, which calls itself once per level and
  // could exhaust the stack at this depth.
  const expression* e = cast<SINGLE_INIT>(lastInit(defs))->expr;
  int depth = 0;
  while (auto p = dyn_cast<PAREN>(e)) e = p->expr, depth++;
  EXPECT_EQ(depth, n);
}

TEST_F(CparserTest, MillionTermSum) {
  const int n = 1000000;
  Defs defs = parse("int f(int a) { return a" + repeat("+a", n - 1) + "; }");
  // Addition groups to the left, so the outermost node holds the last term on its right and the
  // whole remaining sum on its left. Following the left side visits each "+"; the count starts at
  // 1 for the a at the bottom.
  const expression* e = cast<RETURN_STMT>(lastBody(defs).stmts.at(0))->expr;
  int terms = 1;
  while (auto b = dyn_cast<BINARY>(e)) e = b->left, terms++;
  EXPECT_EQ(terms, n);
}

TEST_F(CparserTest, NestedBlocksElseIfChainsAndPointers) {
  Defs defs = parse("void f(void) " + repeat("{", 20000) + repeat("}", 20000));
  // The outermost pair of braces is the function body itself, which holds the next block as its
  // one statement.
  EXPECT_EQ(lastBody(defs).stmts.size(), 1u);

  std::string chain = "int g(int a) { if (a == 0) return 0;";
  for (int i = 1; i < 50000; i++) chain += " else if (a == " + std::to_string(i) + ") return 1;";
  defs = parse(chain + " else return 2; }");
  // Each else part is the next if, so the chain is as deep as it is long. The if for 0 and the
  // 49999 that follow make 50000, and the walk stops at the return of the final else.
  const statement* s = lastBody(defs).stmts.at(0);
  int ifs = 0;
  while (auto i = dyn_cast<IF_STMT>(s)) s = i->elseS, ifs++;
  EXPECT_EQ(ifs, 50000);

  defs = parse("int " + repeat("*", 100000) + "p;");
  const decl_type* d = firstName(defs).decl;
  int stars = 0;
  while (auto p = dyn_cast<PTR>(d)) d = p->inner, stars++;
  EXPECT_EQ(stars, 100000);
}

TEST_F(CparserTest, LongListsKeepTheirOrder) {
  Defs defs = parse("char *s = " + repeat("\"ab\" ", 200000) + ";");
  auto str = cast<CONS_STRING>(cast<CONSTANT>(cast<SINGLE_INIT>(lastInit(defs))->expr)->cst);
  EXPECT_EQ(str->str.size(), 400000u);

  std::string init = "int a[] = {";
  for (int i = 0; i < 1000000; i++) init += std::to_string(i % 10) + ",";
  defs = parse(init + "};");
  auto& elems = cast<COMPOUND_INIT>(lastInit(defs))->elems;
  ASSERT_EQ(elems.size(), 1000000u);
  // Element i holds i % 10, so 7 at index 123457 shows that the list is in source order and not
  // reversed. The comma after the last element adds nothing to the size.
  EXPECT_EQ(dumpInit(elems[123457].init), "7");

  std::string decls;
  for (int i = 0; i < 100000; i++) decls += "int v" + std::to_string(i) + ";\n";
  defs = parse(decls);
  ASSERT_EQ(defs.size(), 100000u);
  EXPECT_EQ(firstName({defs[99999]}).name, "v99999");

  defs = parse("void f(void) { g(" + repeat("x, ", 50000) + "x); }");
  // Fifty thousand arguments come from the repeated text and one from the x before the bracket.
  EXPECT_EQ(cast<CALL>(cast<COMPUTATION>(lastBody(defs).stmts.at(0))->expr)->args.size(), 50001u);
}

}  // namespace

namespace {

// Messages name the file, the line and the columns of the symbol concerned.
TEST_F(CparserTest, ErrorsAreLocated) {
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(parse("int f(void) {\n  x = ;\n}"), Errormsg::SyntaxError);
  // Columns count from 1 and the second is one past the symbol. In "  x = ;" the semicolon is the
  // seventh character, hence 7-8. In the next case the type name "int (*) const" starts at column
  // 14 and is 13 characters long, hence 14-27.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "<string>[2:7-8] : syntax error\n");

  ::testing::internal::CaptureStderr();
  parse("void f(void) {\n  y = sizeof(int (*) const);\n}");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "<string>[2:14-27] : attributes in type name\n");
}

// Recovered errors count too: the twenty-first of a file ends the run.
TEST_F(CparserTest, TwentyOneErrorsEndTheRun) {
  std::string body;
  for (int i = 0; i < 25; i++) body += " x = \"\\400\";\n";
  // The run ends by leaving the process, so EXPECT_EXIT executes this parse in a child process and
  // checks its exit code and message. The parse of 20 errors below runs in the test process itself
  // and must return, with f as its one definition.
  EXPECT_EXIT(parse("void f(void) {\n" + body + "}"), ::testing::ExitedWithCode(1),
              "Too many errors. Aborting.");
  body.clear();
  for (int i = 0; i < 20; i++) body += " x = \"\\400\";\n";
  EXPECT_EQ(parse("void f(void) {\n" + body + "}").size(), 1u);
}

}  // namespace

namespace {

TEST_F(CparserTest, TryStatementsInMsvcMode) {
  // The option is switched on for this test through a scoped value, since the other tests rely on
  // GCC mode, where these statements are reported as errors.
  Util::ScopedValue msvc(Zop::opts.msvcMode, true);
  Defs defs = parse("void f(void) { __try { a(); } __except (1) { } __try { } __finally { b(); } }");
  EXPECT_EQ(dumpBody(defs), "TRY_EXCEPT TRY_FINALLY");
  auto t = cast<TRY_EXCEPT_STMT>(lastBody(defs).stmts[0]);
  // The filter stays a comma list even with a single expression, which prints as "(, 1)". The
  // condition of an if is reduced to the expression itself in that case.
  EXPECT_EQ(dumpExpr(t->filter), "(, 1)");
  EXPECT_EQ(t->body.stmts.size(), 1u);
  EXPECT_EQ(cast<TRY_FINALLY_STMT>(lastBody(defs).stmts[1])->finaliser.stmts.size(), 1u);
}

}  // namespace
