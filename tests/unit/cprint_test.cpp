// Printer of the parsed syntax: exact texts, valid C, and long chains.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/cabs.h"
#include "frontend/cabshelper.h"
#include "frontend/clexer.h"
#include "frontend/cparser.h"
#include "frontend/cprint.h"
#include "frontend/whitetrack.h"
#include "driver/initall.h"
#include "scoped.h"
#include "test_output.h"
#include "zop/state.h"

using namespace Cabs;

namespace {

// --- Tree-building shorthands -------------------------------------------

const cabsloc L{};
// The leaf builders take source text, so a constant is handed over as it is spelled in C, for
// example I("1"), and no number is converted on the way.
const expression* V(const char* n) { return mk<VARIABLE>(n); }
const expression* I(const char* t) { return mk<CONSTANT>(mk<CONS_INT>(t)); }
const expression* Str(const char* s) { return mk<CONSTANT>(mk<CONS_STRING>(s)); }
// The node records only the operator and its two operands. Where a grouping has to show in the
// output, the tests wrap the operand in mk<PAREN> themselves.
const expression* Bin(binary_operator o, const expression* a, const expression* b) {
  return mk<BINARY>(o, a, b);
}
const expression* Call(const expression* f, std::vector<const expression*> a) {
  return mk<CALL>(f, std::move(a));
}
// Statement nodes carry a location; these trees have no source, so they share the default one, L.
const statement* Do(const expression* e) { return mk<COMPUTATION>(e, L); }
const statement* Empty() { return mk<EMPTY_STMT>(L); }
// A missing else is stored as an EMPTY_STMT and not as a null pointer. The printer is expected to
// leave out the else for it, as in " if ( x ) y ;".
const statement* If(const expression* c, const statement* t, const statement* e = nullptr) {
  return mk<IF_STMT>(c, t, e ? e : Empty(), L);
}
// Only the statement list of the block is filled; its first two fields stay empty, which is enough
// for the bodies built here.
const statement* Blk(std::vector<const statement*> s) {
  return mk<BLOCK_STMT>(block{{}, {}, std::move(s)}, L);
}
specifier Spec(std::initializer_list<const spec_elem*> l) { return specifier(l); }
const spec_elem* T(const typeSpecifier* t) { return mk<SpecType>(t); }
const spec_elem* Int() { return T(mk<Tint>()); }
// With the default justBase() the declarator is a bare name. Pointers, arrays and functions are
// made by passing a d that wraps justBase(), and the name itself stays in the same place.
name Nm(const char* n, const decl_type* d = justBase()) { return name{n, d, {}, L}; }
const definition* Decl(specifier s, std::vector<init_name> names) {
  return mk<DECDEF>(init_name_group{std::move(s), std::move(names)}, L);
}
// Without arguments this gives a plain declared name: noInit() marks the absence of an
// initialiser. The initialiser comes before the declarator in the parameter list, so an array
// without one still has to pass noInit() explicitly.
init_name In(const char* n, const init_expression* i = noInit(), const decl_type* d = justBase()) {
  return init_name{Nm(n, d), i};
}
// The return type is fixed to int and the function is not variadic (the false given to PROTO). An
// empty params prints an empty parameter list, not void.
const definition* Fun(const char* n, std::vector<const statement*> body,
                      std::vector<single_name> params = {}) {
  return mk<FUNDEF>(single_name{Spec({Int()}), Nm(n, mk<PROTO>(justBase(), std::move(params),
                                                              false))},
                    block{{}, {}, std::move(body)}, L, L);
}

// Runs f with the printer's output going to memory; returns what it wrote.
template <class F>
std::string capture(F f) {
  // The printer writes to the global Whitetrack::state.output, so the stream is swapped for the
  // length of the lambda only. The swap has to happen inside written, because the memory stream
  // exists only there.
  return TestOutput::written([&](std::FILE* mem) {
    Util::ScopedValue to(Whitetrack::state.output, mem);
    f();
  });
}

// The whole file as printFile writes it.
std::string file(std::vector<const definition*> defs) {
  // The type has to be qualified: inside this function the plain name file means the function,
  // which hides the type brought in by the using directive.
  Cabs::file f{"t.c", std::move(defs)};
  return TestOutput::written([&](std::FILE* mem) { Cprint::printFile(mem, f); });
}

// Several tests change global settings, such as Zop::opts.msvcMode and
// Whitetrack::state.finalWhite, and do not put them back. That is why initAll runs on both sides
// of each test: a test added here may rely on the defaults at its start.
class CprintTest : public ::testing::Test {
 protected:
  void SetUp() override { initAll(); }
  void TearDown() override { initAll(); }
};

TEST_F(CprintTest, WhitetrackWritesOneBlankPerText) {
  // Each text is trimmed of its outer spaces and then written after one blank. A text with nothing
  // left, " " or "", writes nothing at all, not even the blank. A tab is not trimmed, so "\t"
  // comes out as a blank and a tab, and inner spaces stay, as in "default :".
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"case ", " case"}, {" ... ", " ..."}, {" ", ""}, {"", ""}, {"\t", " \t"},
      {"default :", " default :"}};
  for (const auto& c : cases) {
    EXPECT_EQ(capture([&] { Whitetrack::print(c.first); }), c.second) << "text: [" << c.first << "]";
  }
  EXPECT_EQ(Whitetrack::chopwhite("  a b  "), "a b");
}

// The comparison is exact, blanks included, so uneven spots such as "break;" against "return ;"
// are part of the expected text. A change to how a token is spaced shows up here first.
TEST_F(CprintTest, StatementTexts) {
  struct Case {
    const statement* s;
    const char* want;
  };
  // The comma expression passed to f sits in a PAREN because its comma would otherwise read as an
  // argument separator: f ( ( a , b ) , c ) has two arguments, f ( a , b , c ) has three.
  const std::vector<Case> cases = {
      {If(V("x"), Do(V("y")), Do(V("z"))), " if ( x ) y ; else z ;"},
      // A then-branch that is an if without else is braced, or the else would move.
      {If(V("a"), If(V("b"), Do(V("c"))), Do(V("d"))), " if ( a ) { if ( b ) c ; } else d ;"},
      {If(V("x"), Do(V("y"))), " if ( x ) y ;"},
      {mk<RETURN_STMT>(nothing(), L), " return ;"},
      {mk<RETURN_STMT>(I("1"), L), " return 1 ;"},
      {Do(Call(V("f"), {})), " f ( ) ;"},
      {Do(Call(V("f"), {mk<PAREN>(mk<Cabs::COMMA>(std::vector<const expression*>{V("a"), V("b")})),
                        V("c")})),
       " f ( ( a , b ) , c ) ;"},
      {mk<FOR_STMT>(mk<FOR_INIT_EXPR>(nothing()), nothing(), nothing(), Empty(), L),
       " for ( ; ; ) ;"},
      {mk<DO_WHILE_STMT>(V("c"), Do(V("x")), L), " do x ; while ( c );"},
      {mk<LABEL_STMT>("l", mk<GOTO_STMT>("l", L), L), " l : goto l ;"},
      {mk<SWITCH_STMT>(V("x"), Blk({mk<CASE_RANGE_STMT>(I("1"), I("2"), mk<BREAK_STMT>(L), L),
                                    mk<DEFAULT_STMT>(mk<CONTINUE_STMT>(L), L)}),
                       L),
       " switch ( x ) { case 1 ... 2 : break; default : continue; }"},
      {mk<SPAWN_STMT>(Do(Call(V("f"), {})), L), " tav_spawn f ( ) ;"},
      // The linked statement prints in the form the front end reads back.
      {mk<LINKED_STMT>(V("pool"), Blk({Do(V("x"))}), L), " tav_linked ( pool ) { x ; }"},
      {mk<COMPUTED_GOTO_STMT>(V("p"), L), " goto * p ;"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(capture([&] { Cprint::print_statement(c.s); }), c.want);
}

// The GNU forms are checked before msvcMode is switched on, because the setting stays on for the
// rest of the test.
TEST_F(CprintTest, AsmOperandsPrintInGnuForm) {
  asm_details d;
  // An operand is an optional name, a constraint and an expression. The name prints in brackets
  // before the constraint; the input below has std::nullopt there and prints no brackets.
  d.outputs.push_back(asm_operand{std::string("r"), "=r", V("x")});
  d.inputs.push_back(asm_operand{std::nullopt, "r", Bin(ADD, V("y"), I("1"))});
  d.clobbers.push_back("memory");
  // The template is a list of strings, and each one prints as a literal of its own. They stay
  // adjacent, so C joins them again when the text is read back.
  auto s = mk<ASM_STMT>(attributes{attribute{"volatile", {}}},
                        std::vector<std::string>{"mov %1, ", "%0"}, d, L);
  EXPECT_EQ(capture([&] { Cprint::print_statement(s); }),
            " __asm__ volatile ( \"mov %1, \" \"%0\" : [ r ] \"=r\" ( x ) : \"r\" ( y + 1 ) "
            ": \"memory\" );");
  // With std::nullopt for the details, the printer writes no colons at all, only the template.
  auto bare = mk<ASM_STMT>(attributes{}, std::vector<std::string>{"nop"}, std::nullopt, L);
  EXPECT_EQ(capture([&] { Cprint::print_statement(bare); }), " __asm__ ( \"nop\" );");
  // In this mode the same kind of node prints as an __asm block, with the template text unquoted
  // between braces.
  Zop::opts.msvcMode = true;
  auto ms = mk<ASM_STMT>(attributes{}, std::vector<std::string>{"mov eax, 1"}, std::nullopt, L);
  EXPECT_EQ(capture([&] { Cprint::print_statement(ms); }), " __asm { mov eax, 1 };");
}

TEST_F(CprintTest, DeclarationTexts) {
  // The std::nullopt stands for a reference without a body, so only "struct s" is printed. The
  // packed attribute on it is dropped from the text.
  auto sref = mk<Tstruct>("s", std::nullopt,
                          attributes{attribute{"__attribute__", {V("packed")}}});
  EXPECT_EQ(capture([&] { Cprint::print_type_spec(sref); }), " struct s");
  auto anon = mk<Tstruct>(
      "s",
      std::vector<field_group>{field_group{Spec({Int()}), {{Cabshelper::missingFieldName, I("3")},
                                                           {Nm("a"), nullptr}}}},
      attributes{});
  // The reserved field name prints as nothing, which leaves the unnamed bit-field "int : 3". A
  // null width, as on a, means that the field is no bit-field and gets no colon.
  EXPECT_EQ(capture([&] { Cprint::print_type_spec(anon); }), " struct s { int : 3 , a ; }");
  // With comments on, the missing name becomes visible as a comment. The option is cleared again
  // right after, so that the exact texts further down do not depend on it.
  Cprint::opts.printComments = true;
  EXPECT_EQ(capture([&] { Cprint::print_decl("___missing_field_name", justBase()); }),
            " /* missing field name */");
  Cprint::opts.printComments = false;
  // An empty item list is different from no list: it still prints the braces, where std::nullopt
  // in the struct above printed the tag alone.
  auto en = mk<Tenum>("e", std::vector<enum_item>{}, attributes{});
  EXPECT_EQ(capture([&] { Cprint::print_type_spec(en); }), " enum e { }");
  // The attribute is held under the name aconst in the tree but has to be written as const, the
  // spelling gcc knows.
  attributes ac{attribute{"__attribute__", {V("aconst")}}};
  EXPECT_EQ(capture([&] { Cprint::print_attributes(ac); }), " __attribute__ ( ( const ) )");
  // int (*fp)(int, ...)
  auto fp = mk<PROTO>(mk<PARENDECL>(attributes{}, mk<PTR>(attributes{}, justBase()), attributes{}),
                      std::vector<single_name>{single_name{Spec({Int()}), Nm("")}}, true);
  // The PARENDECL around the pointer is what yields "( * fp )"; without it the text would declare
  // a function returning a pointer. The unnamed parameter prints as its type alone, and the true
  // flag adds the ellipsis after a comma.
  EXPECT_EQ(capture([&] { Cprint::print_decl("fp", fp); }), " ( * fp ) ( int , ... )");
  // With no parameters before it, the ellipsis must come without a leading comma.
  EXPECT_EQ(capture([&] { Cprint::print_params({}, true); }), " ...");
}

TEST_F(CprintTest, PragmaSitsOnItsOwnLine) {
  auto p = mk<PRAGMADEF>(Call(V("pack"), {I("1")}), L);
  std::string out = file({Decl(Spec({Int()}), {In("a")}), p, Decl(Spec({Int()}), {In("b")})});
  EXPECT_EQ(out, " int a ; \n#pragma pack ( 1 ) \n int b ;\n");
}

TEST_F(CprintTest, FinalWhiteClosesTheFile) {
  // This text follows the last definition directly and takes the place of the plain line end: "
  // int x ;" and then the string as it stands.
  Whitetrack::state.finalWhite = "\n/* end */\n";
  EXPECT_EQ(file({Decl(Spec({Int()}), {In("x")})}), " int x ;\n/* end */\n");
}

// Writes the text to a file and asks the system C compiler whether it is C.
bool gccAccepts(const std::string& text, std::string* diag) {
  // mkstemp overwrites the X's in place, so the name has to be a writable array and not a pointer
  // to a literal.
  char name[] = "/tmp/cprint_testXXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return false;
  // Only the unique name is wanted. The source and the log get names derived from it, and the .c
  // ending is what makes gcc treat the text as C.
  close(fd);
  std::string path = std::string(name) + ".c";
  {
    // The stream lives in a scope of its own so that it is flushed and closed before gcc opens the
    // file.
    std::ofstream o(path);
    o << text;
  }
  std::string log = std::string(name) + ".log";
  // Nothing is compiled to an object; the exit status is the answer. Plain warnings leave it at
  // zero, so a call without a declaration is raised to an error explicitly. Error output goes to
  // the log, which is read back into diag for the failure message.
  std::string cmd = "gcc -std=gnu11 -fsyntax-only -Werror=implicit-function-declaration " +
                    path + " 2> " + log;
  int rc = std::system(cmd.c_str());
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  *diag = ss.str();
  std::remove(path.c_str());
  std::remove(log.c_str());
  std::remove(name);
  // Anything but zero counts as a rejection, so a gcc that cannot be started also fails the test.
  return rc == 0;
}

// The tree is built by hand, without the parser, so a failure here points at the printer or at the
// tree. The comments in the body give the C that each part stands for; gcc judges the text, and no
// exact output is compared.
TEST_F(CprintTest, PrintedFileIsValidC) {
  // struct pt { int x, y; unsigned f : 3; };
  auto pt = mk<Tstruct>(
      "pt",
      std::vector<field_group>{
          field_group{Spec({Int()}), {{Nm("x"), nullptr}, {Nm("y"), nullptr}}},
          field_group{Spec({T(mk<Tunsigned>())}), {{Nm("f"), I("3")}}}},
      attributes{});
  // A lambda and not a shared node: each use gets a fresh reference to struct pt, without the
  // field list that only the defining node carries.
  auto ptRef = [] { return T(mk<Tstruct>("pt", std::nullopt, attributes{})); };
  // typedef int myint;
  auto td = mk<Cabs::TYPEDEF>(name_group{Spec({mk<SpecTypedef>(), Int()}), {Nm("myint")}}, L);
  // static const char *names[2] = { "a", "b\n" };
  auto names = Decl(
      Spec({mk<SpecStorage>(STATIC_STORAGE), mk<SpecCV>(CV_CONST), T(mk<Tchar>())}),
      {In("names",
          mk<COMPOUND_INIT>(std::vector<init_element>{{nextInit(), mk<SINGLE_INIT>(Str("a"))},
                                                      {nextInit(), mk<SINGLE_INIT>(Str("b\n"))}}),
          mk<ARRAY>(mk<PTR>(attributes{}, justBase()), attributes{}, I("2")))});
  // struct pt origin = { .y = 2, .x = 1 };
  auto origin = Decl(
      Spec({ptRef()}),
      {In("origin", mk<COMPOUND_INIT>(std::vector<init_element>{
                        {mk<FIELD_INIT>("y", nextInit()), mk<SINGLE_INIT>(I("2"))},
                        {mk<FIELD_INIT>("x", nextInit()), mk<SINGLE_INIT>(I("1"))}}))});
  // int f(int a) { ... }
  std::vector<const statement*> body = {
      mk<DEFINITION_STMT>(Decl(Spec({T(mk<Tnamed>("myint"))}),
                               {In("i", mk<SINGLE_INIT>(I("0"))), In("s")})),
      mk<FOR_STMT>(mk<FOR_INIT_EXPR>(Bin(ASSIGN, V("i"), I("0"))), Bin(LESS, V("i"), V("a")),
                   mk<UNARY>(POSTINCR, V("i")),
                   If(Bin(EQUAL, Bin(MOD, V("i"), I("2")), I("0")), mk<CONTINUE_STMT>(L),
                      Do(Bin(ADD_ASSIGN, V("s"), V("i")))),
                   L),
      mk<WHILE_STMT>(Bin(GREATER, V("s"), I("100")),
                     Do(Bin(SHR_ASSIGN, V("s"), I("1"))), L),
      mk<DO_WHILE_STMT>(mk<UNARY>(NOT, I("1")), Do(mk<UNARY>(PREDECR, V("s"))), L),
      mk<SWITCH_STMT>(V("s"),
                      Blk({mk<CASE_STMT>(I("1"), Do(Bin(ASSIGN, V("s"), I("2"))), L),
                           mk<CASE_RANGE_STMT>(I("3"), I("5"), mk<BREAK_STMT>(L), L),
                           mk<DEFAULT_STMT>(mk<GOTO_STMT>("out", L), L)}),
                      L),
      mk<LABEL_STMT>("out", Empty(), L),
      Do(Bin(ASSIGN, V("s"),
             mk<QUESTION>(V("s"),
                          mk<CAST>(Spec({T(mk<Tlong>())}), justBase(),
                                   mk<SINGLE_INIT>(mk<TYPE_SIZEOF>(Spec({ptRef()}), justBase()))),
                          mk<EXPR_SIZEOF>(mk<PAREN>(V("s")))))),
      Do(Bin(ADD_ASSIGN, V("s"),
             mk<MEMBEROF>(mk<CAST>(Spec({ptRef()}), justBase(),
                                   mk<COMPOUND_INIT>(std::vector<init_element>{
                                       {nextInit(), mk<SINGLE_INIT>(I("1"))}})),
                          "x"))),
      Do(Bin(ADD_ASSIGN, V("s"),
             mk<MEMBEROFPTR>(mk<PAREN>(mk<UNARY>(ADDROF, V("origin"))), "y"))),
      Do(Bin(ADD_ASSIGN, V("s"), Bin(NOT_EQUAL, mk<INDEX>(V("names"), I("0")), I("0")))),
      mk<ASM_STMT>(attributes{attribute{"volatile", {}}}, std::vector<std::string>{""},
                   asm_details{{asm_operand{std::string("o"), "=r", V("s")}},
                               {asm_operand{std::nullopt, "0", V("s")}},
                               {"memory"}},
                   L),
      Do(Bin(ADD_ASSIGN, V("s"),
             mk<GNU_BODY>(block{{}, {}, {Do(I("1"))}}))),
      mk<RETURN_STMT>(V("s"), L),
  };
  // The order matters to gcc: struct pt must be complete before origin is defined, and f uses
  // myint, names and origin.
  std::vector<const definition*> defs = {
      mk<ONLYTYPEDEF>(Spec({T(pt)}), L),
      td,
      names,
      origin,
      mk<PRAGMADEF>(Call(V("pack"), {I("4")}), L),
      Fun("f", std::move(body), {single_name{Spec({Int()}), Nm("a")}}),
  };
  std::string text = file(std::move(defs));
  std::string diag;
  EXPECT_TRUE(gccAccepts(text, &diag)) << text << "\n" << diag;
}

TEST_F(CprintTest, LongChainsPrintWithoutDeepRecursion) {
  // A 1,000,000-term left-deep sum.
  const expression* sum = V("x");
  // Each step puts the sum so far on the left, so the tree is a million levels deep on its left
  // side. Printing with one call per level would risk overflowing the stack.
  for (int i = 0; i < 1000000; ++i) sum = Bin(ADD, sum, I("1"));
  std::string s = capture([&] { Cprint::print_expression(sum); });
  // The first term gives 2 characters and each further one 4, so 4,000,002 in all. The exact size
  // shows that no term was lost and no parentheses were added.
  EXPECT_EQ(s.size(), std::string(" x").size() + 1000000 * std::string(" + 1").size());

  // A right-deep chain of assignments through parentheses.
  const expression* rhs = I("0");
  // Here the depth is on the right and alternates between PAREN and BINARY nodes, so a loop that
  // follows only left operands would not be enough.
  for (int i = 0; i < 300000; ++i) rhs = mk<PAREN>(Bin(ASSIGN, V("y"), rhs));
  s = capture([&] { Cprint::print_expression(rhs); });
  EXPECT_EQ(s.substr(0, 12), " ( y = ( y =");

  // A 50,000-long else-if chain.
  const statement* chain = Do(V("z"));
  // The chain is built from its end: z is the last else, and each round puts one more if in front
  // of it.
  for (int i = 0; i < 50000; ++i) chain = If(V("c"), Do(V("a")), chain);
  s = capture([&] { Cprint::print_statement(chain); });
  // An if in the else branch is printed inside braces, not as "else if". The 30 characters
  // compared end with the blank before the second a.
  EXPECT_EQ(s.substr(0, 30), " if ( c ) a ; else { if ( c ) ");

  // 200,000 statements and a 200,000-element initialiser.
  std::vector<const statement*> many(200000, Do(V("q")));
  std::vector<init_element> elems(200000, init_element{nextInit(), mk<SINGLE_INIT>(I("7"))});
  auto big = Decl(Spec({Int()}), {In("arr", mk<COMPOUND_INIT>(elems),
                                      mk<ARRAY>(justBase(), attributes{}, nothing()))});
  s = file({big, Fun("g", many)});
  // A statement " q ;" and an element " 7 ," take 4 characters each, which makes about 8 for each
  // of the 200,000 pairs; the declarations around them bring the total above the bound.
  EXPECT_GT(s.size(), 200000u * 8);
}

// Only the spelling is returned, so a postfix -- gives no hint of its position. An expression
// without an operator gives an empty string, not a null pointer.
TEST_F(CprintTest, OperatorTexts) {
  EXPECT_STREQ(Cprint::get_operator(Bin(SHR_ASSIGN, V("a"), V("b"))), ">>=");
  EXPECT_STREQ(Cprint::get_operator(Bin(BXOR, V("a"), V("b"))), "^");
  EXPECT_STREQ(Cprint::get_operator(mk<UNARY>(POSTDECR, V("a"))), "--");
  EXPECT_STREQ(Cprint::get_operator(V("a")), "");
}


// --- Round trip through the lexer and the parser ---------------------------

// Parses C text and prints it back.
std::string reprint(const std::string& src) {
  // The order is fixed: the lexer is set up, the parser pulls tokens from it to the end, and only
  // then does get_white hold what follows the last token. It is read before finish and stored
  // where printFile looks for it, so trailing text survives the round trip.
  Clexer::initFromString(src, "rt.c");
  std::vector<const definition*> defs = Cparser::interpret(Clexer::lex);
  Whitetrack::state.finalWhite = Clexer::get_white();
  Clexer::finish();
  return file(std::move(defs));
}

const char* const roundTripSources[] = {
    "typedef unsigned long size_t;\n"
    "struct pt { int x, y; unsigned flag : 3; };\n"
    "union u { int i; float f; };\n"
    "enum color { RED, GREEN = 4, BLUE };\n"
    "static const char *names[] = { \"red\", \"gr\\\"een\\n\", [2] = \"blue\" };\n"
    "struct pt origin = { .y = 2, .x = 1 };\n"
    "extern int printf(const char *, ...);\n"
    "int (*handler)(int, char **);\n"
    "static inline int sq(int v) { return v * v; }\n"
    "int f(int a, ...) {\n"
    "  int i, s = 0; long arr[4] = { 1, 2 };\n"
    "  for (i = 0; i < a; i++) { if (i % 2 == 0) continue; else s += i; }\n"
    "  while (s > 100) s >>= 1;\n"
    "  do --s; while (!1);\n"
    "  switch (s) { case 1: s = 2; case 3 ... 5: break; default: goto out; }\n"
    "out:\n"
    "  s = s ? (long) sizeof(struct pt) : sizeof s;\n"
    "  s += ({ int t = 3; t * 2; });\n"
    "  __asm__ volatile (\"\" : [o] \"=r\" (s) : \"0\" (s) : \"memory\");\n"
    "  s = (s, s + 1) + 'a' + L'b' + 0x1fUL + (int) 1.5e3f;\n"
    "  if (s) if (a) s = 1; else s = 2;\n"
    "  for (int k = 0; k < 2; k++) s += __builtin_types_compatible_p(int, long);\n"
    "  return s;\n"
    "}\n",
    "typedef unsigned int size_t;\n"
    "typedef __builtin_va_list va_list;\n"
    "struct __attribute__((packed)) s { char c; int v __attribute__((aligned(4))); struct { int q; }; };\n"
    "enum { A = 1 << 2, B } e;\n"
    "struct bits { unsigned long whole : 32 __attribute__((packed)); int plain : 3; };\n"
    "int al = __alignof__(e) + __alignof__ e + __alignof__(struct bits);\n"
    "int arr[8] = { [1 ... 3] = 7, [5] = 1 };\n"
    "extern int renamed(void) __asm__(\"real_name\");\n"
    "__typeof__(arr[0]) t1;\n"
    "__extension__ typedef long long ll;\n"
    "int (*pick(int k))(int);\n"
    "static int add(int n, ...) {\n"
    "  __label__ done;\n"
    "  va_list ap; int r = 0;\n"
    "  void *where = &&done;\n"
    "  __builtin_va_start(ap, n);\n"
    "  r += __builtin_va_arg(ap, int);\n"
    "  __builtin_va_end(ap);\n"
    "  r += __builtin_offsetof(struct s, v) + __alignof__(struct s) + sizeof(int[3]);\n"
    "  r += (int) sizeof \"a\" \"b\\x41\\101\" + (int) sizeof L\"w\" \"x\";\n"
    "  r += '\\n' + '\\'' + '\\0';\n"
    "  if (r) goto *where;\n"
    "  { int inner = r ? : 1; r = -inner; }\n"
    "done:\n"
    "  return r;\n"
    "}\n",
    "#pragma pack(4)\nint a;\n#pragma GCC visibility push(default)\nint b; // end\n",
};

TEST_F(CprintTest, ParsedFilesPrintAsCAndReprintIdentically) {
  for (const char* src : roundTripSources) {
    std::string once = reprint(src);
    std::string diag;
    EXPECT_TRUE(gccAccepts(once, &diag)) << once << "\n" << diag;
    // The two printings are compared with each other, not with the source, whose spacing differs
    // from the printer's. Stable text alone could still be wrong C, which is why gcc is asked as
    // well.
    EXPECT_EQ(reprint(once), once) << "source:\n" << src;
  }
}

// Thread extensions and patch rules are not C for gcc, but must read back.
TEST_F(CprintTest, ExtensionsReprintIdentically) {
  const char* const sources[] = {
      "void run(void *pool, int n) {\n"
      "  tav_spawn run(pool, n - 1);\n"
      "  tav_linked (pool) { n++; }\n"
      "  tav_linked (pool) if (n) n--; else n++;\n"
      "  int helper(int k) { return k + n; }\n"
      "}\n",
      "@transform { int x; } to { long x; }\n"
      "@transformExpr { @expr(a) + 0 } to { @expr(a) }\n",
  };
  for (const char* src : sources) {
    std::string once = reprint(src);
    // The parsed form of a linked statement must not leak its internal spelling into the text.
    EXPECT_EQ(once.find("tav_attached"), std::string::npos);
    EXPECT_EQ(reprint(once), once) << "source:\n" << src;
  }
  // The loop would also pass if both printings changed the statement in the same way, so the
  // expected form is looked for explicitly.
  EXPECT_NE(reprint(sources[0]).find("tav_linked ( pool ) { n ++ ; }"), std::string::npos);
}

// The same kinds of length as above, but through the lexer and the parser too: adjacent string
// literals, a sum, and an else-if chain.
TEST_F(CprintTest, LongParsedChainsReprint) {
  std::string strings = "char *s = ";
  for (int i = 0; i < 200000; ++i) strings += "\"ab\" ";
  strings += ";\n";
  std::string sum = "int t = x";
  for (int i = 0; i < 1000000; ++i) sum += " + 1";
  sum += ";\n";
  std::string chain = "void g(int c) { if (c) c = 0;";
  for (int i = 0; i < 50000; ++i) chain += " else if (c) c = 1;";
  chain += " }\n";
  for (const std::string& src : {strings, "int x;\n" + sum, chain}) {
    std::string once = reprint(src);
    // The second pass is not a plain repeat for the chain: the first printing puts each else-if
    // into braces, so the parser now meets 50,000 nested blocks in place of a flat chain.
    EXPECT_EQ(reprint(once), once);
  }
}

}  // namespace
