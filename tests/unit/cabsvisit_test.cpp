// The visitor over the parsed syntax: identity of unchanged trees, the list
// answers and sub-statement wrapping, the order of methods and scope
// events, and chains far longer than the C++ stack could recurse over.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "errormsg.h"
#include "frontend/cabs.h"
#include "frontend/cabshelper.h"
#include "frontend/cabsvisit.h"
#include "frontend/clexer.h"
#include "frontend/cabs2zop/code.h"
#include "frontend/cparser.h"
#include "frontend/cprint.h"
#include "frontend/whitetrack.h"
#include "driver/initall.h"
#include "zop/limits.h"
#include "scoped.h"
#include "test_output.h"

using namespace Cabs;
using namespace Cabsvisit;

namespace {

// Tests that expect a failure leave Errormsg::state.hadErrors set, while others assert that it is
// clear after parsing. Running initAll on both sides keeps them apart.
class CabsvisitTest : public ::testing::Test {
 protected:
  void SetUp() override { initAll(); }
  void TearDown() override { initAll(); }

  static Cabs::file parse(const std::string& src) {
    Clexer::initFromString(src, "v.c");
    // The destructor closes the lexer after the definitions have been built, and also when the
    // parser throws.
    struct Finish {
      ~Finish() { Clexer::finish(); }
    } finish;
    return Cabs::file{"v.c", Cparser::interpret(Clexer::lex)};
  }

  // The file printed back as C, on one line.
  static std::string print(const Cabs::file& f) {
    // The printer writes to a global output, so that is pointed at the capture stream only while
    // this lambda runs.
    return TestOutput::written([&](std::FILE* mem) {
      Util::ScopedValue to(Whitetrack::state.output, mem);
      Cprint::print_defs(f.defs);
    });
  }

  // Works on function definitions only. The reference leads into the node and not into the list
  // that held the pointer, so callers may pass an element of a temporary result list.
  static const block& body(const definition* d) { return cast<FUNDEF>(d)->body; }
};

// A file that touches every kind of node the engine walks.
const char* const everything = R"(
typedef int myint;
struct pt { int x, y : 3; } __attribute__((aligned(8)));
union u { int i; float f; };
enum color { RED, GREEN = 2, BLUE = GREEN + 1 };
int arr[10], *ptr = &arr[2];
static const char *names[] = { "a", [1] = "b" };
struct pt origin = { .x = 1, .y = 2 };
int (*fp)(int, char);
extern void g(int n, ...);
__typeof__(arr[0]) copy;
int f(int a, int b) {
  int i, s = 0;
  for (i = 0; i < a; i++) s += i;
  for (int j = 0; j < b; j++) { if (j) continue; else break; }
  while (a) a--;
  do { b++; } while (b < 10);
  switch (a) { case 1: s = 1; break; case 2 ... 3: s = 2; default: s = sizeof(int) + sizeof s; }
  lbl: s = a ? b : __alignof__(int);
  goto lbl;
  s = (myint) a, s = ((int) b), g(s, origin.x, ptr->x);
  s = ({ int t = 1; t; });
  asm volatile ("nop" : "=r" (s) : "r" (a));
  { __label__ out; goto out; out: ; }
  int nested(int q) { return q; }
  return nested(s);
}
#pragma pack(1)
)";

TEST_F(CabsvisitTest, NopVisitorReturnsTheVeryTree) {
  Cabs::file f = parse(everything);
  ASSERT_FALSE(Errormsg::state.hadErrors);
  // The address of the vector's buffer is noted before the move. Finding it again afterwards shows
  // that the engine did not even build a new list with equal contents.
  const definition* const* before = f.defs.data();
  std::vector<const definition*> copy = f.defs;
  nopCabsVisitor nop;
  Cabs::file r = visitCabsFile(nop, std::move(f));
  EXPECT_EQ(r.defs.data(), before) << "the definition list itself comes back";
  EXPECT_EQ(r.defs, copy);
  for (const definition* d : copy) {
    defList one = visitCabsDefinition(nop, d);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], d);
  }
}

// Renames one variable by returning an equal but new string, and records
// every identifier it is asked about.
struct Renamer : nopCabsVisitor {
  std::string target;
  // vvar returns a reference, so the new string has to outlive the call. It lives in the visitor
  // and is overwritten at the next match.
  Util::Name fresh;
  std::vector<std::string> seen;
  const Util::Name& vvar(const Util::Name& s) override {
    seen.push_back(s);
    // The engine detects a change by the identity of the string, not by its text: returning s
    // itself means unchanged, while an equal copy counts as a new name.
    if (s != target) return s;
    fresh = s;  // equal text, another object
    return fresh;
  }
};

// The only use of x sits in the return inside the if. The statement list, the if, the return and
// the sum above it are therefore new nodes, while the siblings along that path, such as the
// condition and the constant 1, are the old ones.
TEST_F(CabsvisitTest, NewStringRebuildsThePathUpToTheDefinition) {
  Cabs::file f = parse("int a; int h(int x, int y) { y = 1; if (y) return x + 1; return 0; }");
  Renamer r;
  r.target = "x";
  defList out = visitCabsDefinition(r, f.defs[1]);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_NE(out[0], f.defs[1]);
  const block& b0 = body(f.defs[1]);
  const block& b1 = body(out[0]);
  ASSERT_EQ(b1.stmts.size(), 3u);
  EXPECT_EQ(b1.stmts[0], b0.stmts[0]) << "untouched statements are shared";
  EXPECT_NE(b1.stmts[1], b0.stmts[1]);
  EXPECT_EQ(b1.stmts[2], b0.stmts[2]);
  auto i0 = cast<IF_STMT>(b0.stmts[1]);
  auto i1 = cast<IF_STMT>(b1.stmts[1]);
  EXPECT_EQ(i1->cond, i0->cond);
  EXPECT_EQ(i1->loc, i0->loc);
  auto sum0 = cast<BINARY>(cast<RETURN_STMT>(i0->thenS)->expr);
  auto sum1 = cast<BINARY>(cast<RETURN_STMT>(i1->thenS)->expr);
  EXPECT_NE(sum1->left, sum0->left);
  EXPECT_EQ(sum1->right, sum0->right);
  // The text is the same as before, so only the node addresses can show the rebuild.
  EXPECT_EQ(cast<VARIABLE>(sum1->left)->name, "x");
  // The other definition is not touched at all.
  EXPECT_EQ(visitCabsDefinition(r, f.defs[0])[0], f.defs[0]);
}

// Only uses count: the declared names h and v and the fields m and n are not asked about, though v
// is as soon as it is assigned. A do loop gives its body before its condition. A for loop gives k3
// before the body, because the order is that of the text and not of execution.
TEST_F(CabsvisitTest, IdentifiersAreVisitedInSourceOrder) {
  Cabs::file f = parse(
      "int h(int v) { v = a ? b : c, f(d, e[i], s.m, p->n); while (w) x++; do y; while (z); "
      "for (k = k1; k2; k3) body; return sizeof(q) + (int) r; }");
  Renamer r;
  visitCabsFile(r, f);
  std::string got;
  for (const std::string& s : r.seen) got += s + " ";
  EXPECT_EQ(got, "v a b c f d e i s p w x z y k k1 k2 k3 body q r ");
}

// Every place an expression can sit is reached: each identifier z<n> is
// renamed, and the printed file keeps none of the old names.
TEST_F(CabsvisitTest, EveryExpressionPositionIsReached) {
  struct Suffix : nopCabsVisitor {
    // A deque keeps references to its elements valid when more are added. A vector could move the
    // strings and leave earlier answers dangling.
    std::deque<Util::Name> made;
    const Util::Name& vvar(const Util::Name& s) override {
      // Other identifiers, such as s, go back as the same object, so that only the numbered ones
      // are rewritten.
      if (s.size() < 2 || s[0] != 'z') return s;
      made.push_back(s + "_r");
      return made.back();
    }
  } v;
  Cabs::file f = parse(R"(
struct bits { int w : z1; } __attribute__((aligned(z2)));
enum e { E1 = z3 };
int arr[z4] __attribute__((section(z5)));
__typeof__(z6) t1;
int ini[] = { [z7] = z8, [z9 ... z10] = 1 };
int (*fp)(int p[z11]);
int f(void) {
  asm("" : "=r" (z12) : "r" (z13));
  s = (int) { z14 };
  s = sizeof(int[z15]) + __alignof__(z16);
  s = z17 ? z18 : z19;
  tav_linked (z20) tav_spawn z21;
  goto *z22;
  switch (z23) { case z24 ... z25: ; }
  return ({ z26; });
}
#pragma pack(z27)
)");
  ASSERT_FALSE(Errormsg::state.hadErrors);
  std::string out = print(visitCabsFile(v, f));
  for (int i = 1; i <= 27; ++i) {
    std::string z = "z" + std::to_string(i);
    // The printer puts spaces around tokens, and the search includes them. Without the spaces, a
    // search for z1 would also hit z10 to z19.
    EXPECT_NE(out.find(" " + z + "_r "), std::string::npos) << z << " not renamed in" << out;
    EXPECT_EQ(out.find(" " + z + " "), std::string::npos) << z << " left in" << out;
  }
}

// Answers for statements as told.
struct StmtChanger : nopCabsVisitor {
  // Must be set before the visit, since calling an empty std::function throws.
  std::function<visitAction<stmtList>(const statement*)> f;
  visitAction<stmtList> vstmt(const statement* s) override { return f(s); }
};

// Matches a statement that is nothing but a call through a plain variable. For drop() it is true;
// for x = drop() it is false, because the expression on top is then an assignment.
bool isCall(const statement* s, const char* fn) {
  auto c = dyn_cast<COMPUTATION>(s);
  if (!c) return false;
  auto call = dyn_cast<CALL>(c->expr);
  return call && isa<VARIABLE>(call->func) && cast<VARIABLE>(call->func)->name == fn;
}

// A block holds a list, so an empty answer simply shortens it from three statements to two. The
// branch of an if has to be one statement, so there the empty answer turns into an empty block.
TEST_F(CabsvisitTest, EmptyReplacementWrapsABranchAndVanishesFromABlock) {
  Cabs::file f = parse("void h(int c) { if (c) drop(); keep(); drop(); }");
  StmtChanger v;
  v.f = [](const statement* s) -> visitAction<stmtList> {
    if (isCall(s, "drop")) return ChangeTo(stmtList{});
    return DoChildren;
  };
  defList out = visitCabsDefinition(v, f.defs[0]);
  const block& b = body(out[0]);
  ASSERT_EQ(b.stmts.size(), 2u) << "the drop() directly in the block is gone";
  auto i = cast<IF_STMT>(b.stmts[0]);
  auto then = dyn_cast<BLOCK_STMT>(i->thenS);
  ASSERT_NE(then, nullptr);
  EXPECT_TRUE(then->blk.stmts.empty());
  EXPECT_TRUE(then->blk.labels.empty());
  EXPECT_EQ(then->loc, i->loc) << "the wrapper sits at the if statement";
  EXPECT_TRUE(isCall(b.stmts[1], "keep"));
}

// The body of a while must be a single statement as well, so two replacements are put into one
// block. The same node may stand in it twice.
TEST_F(CabsvisitTest, SeveralReplacementsWrapASubStatement) {
  Cabs::file f = parse("void h(int c) { while (c) one(); }");
  StmtChanger v;
  v.f = [](const statement* s) -> visitAction<stmtList> {
    if (isCall(s, "one")) return ChangeTo(stmtList{s, s});
    return DoChildren;
  };
  auto w = cast<WHILE_STMT>(body(visitCabsDefinition(v, f.defs[0])[0]).stmts[0]);
  auto blk = cast<BLOCK_STMT>(w->body);
  EXPECT_EQ(blk->blk.stmts.size(), 2u);
  EXPECT_EQ(blk->loc, w->loc);
}

TEST_F(CabsvisitTest, ChangeVisitPostVisitsEveryElementThenCallsThePost) {
  Cabs::file f = parse("void h(void) { a(x); b(y); }");
  // Both hands its identifiers on to this Renamer, so that one visitor can change statements and
  // record names during the same walk.
  Renamer inner;  // collects identifiers while StmtChanger does its part
  struct Both : StmtChanger {
    Renamer* r;
    const Util::Name& vvar(const Util::Name& s) override { return r->vvar(s); }
  } v;
  v.r = &inner;
  std::size_t postGot = 0;
  v.f = [&](const statement* s) -> visitAction<stmtList> {
    if (isCall(s, "a")) {
      // Taken from the original tree, which the visit does not modify. The answer for a(x) is thus
      // the list a(x), b(y).
      const statement* other = body(f.defs[0]).stmts[1];
      // Only the children of the listed statements are visited, not the statements anew: asking
      // about a(x) again would give the same answer without end. The post function then gets both
      // and keeps the second, so b(y) takes the place of a(x).
      return ChangeVisitPost(stmtList{s, other}, [&](stmtList l) {
        postGot = l.size();
        return stmtList{l[1]};
      });
    }
    return DoChildren;
  };
  const block& b = body(visitCabsDefinition(v, f.defs[0])[0]);
  EXPECT_EQ(postGot, 2u);
  std::string seen;
  for (auto& s : inner.seen) seen += s;
  // ax and by come from the two listed elements, and the last by from the block's own second
  // statement.
  EXPECT_EQ(seen, "axbyby") << "both elements' children, then the block's second statement";
  ASSERT_EQ(b.stmts.size(), 2u);
  EXPECT_TRUE(isCall(b.stmts[0], "b"));
  EXPECT_TRUE(isCall(b.stmts[1], "b"));
}

// Doubles plain declarations at whatever depth they occur. A function definition is only walked
// into, so it stays single while the declarations in its body are doubled.
struct DefDoubler : nopCabsVisitor {
  visitAction<defList> vdef(const definition* d) override {
    if (isa<DECDEF>(d)) return ChangeTo(defList{d, d});
    return DoChildren;
  }
};

// At file level the two definitions go straight into the list: g1, g1, h. A local declaration is a
// statement, and two of them for one are wrapped in a block.
TEST_F(CabsvisitTest, TwoDefinitionsForOneWrapALocalDeclarationAndSpliceAtFileLevel) {
  Cabs::file f = parse("int g1;\nvoid h(void) {\n  int loc1;\n}\n");
  DefDoubler v;
  Cabs::file r = visitCabsFile(v, f);
  ASSERT_EQ(r.defs.size(), 3u);
  EXPECT_EQ(r.defs[0], f.defs[0]);
  EXPECT_EQ(r.defs[1], f.defs[0]);
  // visitCabsFile received a copy of the file, so f still shows the tree as parsed and serves for
  // comparison.
  auto local = cast<DEFINITION_STMT>(body(f.defs[1]).stmts[0]);
  auto blk = cast<BLOCK_STMT>(body(r.defs[2]).stmts[0]);
  ASSERT_EQ(blk->blk.stmts.size(), 2u);
  EXPECT_EQ(cast<DEFINITION_STMT>(blk->blk.stmts[0])->def, local->def);
  EXPECT_EQ(cast<DEFINITION_STMT>(blk->blk.stmts[1])->def, local->def);
  EXPECT_EQ(blk->loc, Cabshelper::get_definitionloc(local->def));
  EXPECT_EQ(blk->loc.line, 3);
}

// Writes down scope events and the names it is shown.
struct ScopeLog : nopCabsVisitor {
  std::string log;
  // When set, the visitor answers SkipChildren at a function's name, and the parameters under it
  // are not visited.
  bool skipFunName = false;
  void vEnterScope() override { log += "{"; }
  void vExitScope() override { log += "}"; }
  visitAction<const Cabs::name*> vname(nameKind k, const specifier*, const Cabs::name* n) override {
    // Indexed by nameKind, so the order of these words has to follow that of the enumerators.
    static const char* const kinds[] = {"var", "fun", "field", "type"};
    log += std::string(kinds[k]) + ":" + n->name + " ";
    if (k == NameFun && skipFunName) return SkipChildren;
    return DoChildren;
  }
  // Logged before the children are visited, so decl stands in front of the names the declaration
  // introduces.
  visitAction<stmtList> vstmt(const statement* s) override {
    if (isa<DEFINITION_STMT>(s)) log += "decl ";
    return DoChildren;
  }
};

struct ScopeCase {
  const char* src;
  const char* log;
  bool skipFunName;
};

// Takes parse and initAll from the fixture and adds the parameter interface, so that each case
// runs as a test of its own.
class ScopeEvents : public CabsvisitTest, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(ScopeEvents, ComeWhereCOpensAndClosesScopes) {
  Cabs::file f = parse(GetParam().src);
  ASSERT_FALSE(Errormsg::state.hadErrors);
  ScopeLog v;
  v.skipFunName = GetParam().skipFunName;
  visitCabsFile(v, f);
  EXPECT_EQ(v.log, GetParam().log);
}

// In the last case the braces open for the parameters, the function body, the for statement and
// the loop body, and all four close at the end. The (void) list shows up as one variable without a
// name, hence the bare var: in the log.
INSTANTIATE_TEST_SUITE_P(
    Cabsvisit, ScopeEvents,
    ::testing::Values(
        // parameters, then the body nested inside them, then both closed
        ScopeCase{"int f(int a) { int b; }", "fun:f {var:a {decl var:b }}", false},
        ScopeCase{"int g(int a);", "var:g {var:a }", false},
        // a function-pointer parameter opens its own scope inside
        ScopeCase{"void k(int (*cb)(int x));", "var:k {var:cb {var:x }}", false},
        // no enter for the parameters, but the exit after the body stays
        ScopeCase{"int f(int a) { }", "fun:f {}}", true},
        ScopeCase{"enum e { A, B = 1 };", "{}", false},
        ScopeCase{"struct s { int m; } v;", "field:m var:v ", false},
        ScopeCase{"typedef int t;", "type:t ", false},
        ScopeCase{"void h(void) { for (int i = 0; i; ) { } }",
                  "fun:h {var: {{var:i {}}}}", false}));

// Skipping a call's children leaves its identifiers unasked.
TEST_F(CabsvisitTest, SkipChildrenOnACallHidesItsArguments) {
  struct Skipper : Renamer {
    visitAction<const expression*> vexpr(const expression* e) override {
      // The called function is a child of the call too, so f goes unseen along with a and b. Only
      // x and c remain.
      if (isa<CALL>(e)) return SkipChildren;
      return DoChildren;
    }
  } v;
  Cabs::file f = parse("void h(void) { x = f(a, b) + c; }");
  visitCabsFile(v, f);
  std::string seen;
  for (auto& s : v.seen) seen += s;
  EXPECT_EQ(seen, "xc");
}

// Parentheses stripped with ChangeVisitPost: their contents are still visited.
TEST_F(CabsvisitTest, ParenStripperKeepsVisitingInside) {
  struct Strip : Renamer {
    visitAction<const expression*> vexpr(const expression* e) override {
      // The post function changes nothing. It is there because ChangeVisitPost goes on into the
      // children of the replacement, so parentheses further inside are met as well.
      if (auto p = dyn_cast<PAREN>(e)) return ChangeVisitPost(p->expr, [](const expression* x) { return x; });
      return DoChildren;
    }
  } v;
  // Renames b to an equal string, which forces a rebuild below the stripped parentheses without
  // altering the printed text.
  v.target = "b";
  Cabs::file f = parse("int h(int a, int b) { return (a * (b)) + (1); }");
  Cabs::file r = visitCabsFile(v, f);
  // The printer adds no parentheses of its own, so any that are still in the tree would show up
  // here.
  EXPECT_EQ(print(r), " int h ( int a , int b ) { return a * b + 1 ; }");
}

// The parser lists a function's labelled statements in the order a walk of
// its body meets them, so that elaboration can reserve their names without
// the walk; a body with a statement expression gets no list.
TEST_F(CabsvisitTest, ParserListsLabelsInTheOrderOfAWalk) {
  struct Labels : nopCabsVisitor {
    std::string seen;
    visitAction<stmtList> vstmt(const statement* s) override {
      if (auto l = dyn_cast<LABEL_STMT>(s)) seen += std::string(l->label.view()) + " ";
      return DoChildren;
    }
  };
  struct Case {
    const char* src;
    bool listed;
  };
  // The labels are numbered off in text order and placed at the awkward spots: label on label,
  // else branches, switch bodies, do and for loops, and a nested function, whose labels belong in
  // the outer list as well. The last two cases expect an empty list, one for the statement
  // expression and one because there is no label.
  const Case cases[] = {
      {"void f(void) { a: b: c: ; }", true},
      {"void f(int x) { a: if (x) { b: x--; } else c: d: x++; e: ; }", true},
      {"void f(int x) { a: { b: { c: ; } d: ; } switch (x) { case 1: e: default: f: ; } g: }", true},
      {"void f(int x) { do { a: x++; } while (x); for (;;) { b: break; } c: while (x) d: x--; }", true},
      {"void f(void) { int g(void) { a: return 0; } b: { __label__ c; c: ; } d: ; }", true},
      {"void f(void) { a: ; int x = ({ b: 1; }); c: ; }", false},
      {"void f(void) { }", false},
  };
  for (const Case& c : cases) {
    Cabs::file f = parse(c.src);
    // The last definition is the function under test; its labelsInOrder was filled in while
    // parsing.
    const FUNDEF* fd = cast<FUNDEF>(f.defs.back());
    std::string listed;
    for (const statement* s : fd->labelsInOrder) listed += std::string(cast<LABEL_STMT>(s)->label.view()) + " ";
    Labels walk;
    // The reference order comes from a real walk of the same body, so the expected strings need
    // not be written out.
    visitCabsBlock(walk, &fd->body);
    if (c.listed)
      EXPECT_EQ(listed, walk.seen) << c.src;
    else
      EXPECT_EQ(listed, "") << c.src;
  }
}

// A rebuilt prototype is still the head of an old-style definition: its
// parameters keep their promotion.
TEST_F(CabsvisitTest, RebuiltPrototypeStaysOldStyle) {
  struct Strip : nopCabsVisitor {
    visitAction<const expression*> vexpr(const expression* e) override {
      if (auto p = dyn_cast<PAREN>(e)) return ChangeVisitPost(p->expr, [](const expression* x) { return x; });
      return DoChildren;
    }
  } v;
  // The parentheses in the parameter's type are what the visitor strips. That changes the
  // prototype beneath the function's name and forces a new PROTO node.
  Cabs::file f = parse("int f(c) __typeof__((char)(0)) c; { return c; }");
  Cabs::file r = visitCabsFile(v, f);
  // Makes sure that a rebuild took place; on an untouched node the check of oldStyle would show
  // nothing.
  ASSERT_NE(r.defs[0], f.defs[0]);
  auto proto = cast<PROTO>(cast<FUNDEF>(r.defs[0])->head.nm.decl);
  EXPECT_TRUE(proto->oldStyle);
  Cabs::file direct = Cabs2zop::stripParenFile(f);
  EXPECT_TRUE(cast<PROTO>(cast<FUNDEF>(direct.defs[0])->head.nm.decl)->oldStyle);
}

// Elaboration strips parentheses with a walk of its own; it gives what the
// engine gives with a visitor that strips them, and the same definitions
// come back unchanged. Nesting past the walk's own limit goes to the
// engine.
TEST_F(CabsvisitTest, DirectParenStripGivesTheEnginesTree) {
  struct Strip : nopCabsVisitor {
    visitAction<const expression*> vexpr(const expression* e) override {
      if (!isa<PAREN>(e)) return DoChildren;
      while (auto p = dyn_cast<PAREN>(e)) e = p->expr;
      // The parentheses are peeled off in one go, so ((a)) is replaced by a itself, and the visit
      // continues below it.
      return ChangeVisitPost(e, [](const expression* x) { return x; });
    }
  };
  // 1400 nested casts around (a), so that there is something to strip at the very bottom.
  const std::string deepCasts = [] {
    std::string c;
    for (int i = 0; i < 1400; ++i) c += "(long)";
    return "long deep(int a) { return " + c + "(a); }\n";
  }();
  // Puts parentheses, some of them doubled, in types, attributes, enum values, initializers,
  // conditions, case labels and asm operands. The function h at the end has none and can come back
  // as the same object.
  const std::string parens = R"(
typedef int t[(4)];
struct s { int a : (3); int b[(2)]; } __attribute__((aligned((8))));
enum e { A = (1), B = ((A) + 1) };
int x = (1), y[] = { (1), [(1)] = 2, { (3) } }, *z = &((y)[0]);
int f(int a, int b) __attribute__((regparm((1))));
int f(int a, int b) {
  int u = (a), v[(2)] = { (b) };
  __typeof__((a)) w = (__typeof__(a))(b);
  if ((a)) return (a); else if (b) { b = (b) + 1; } else b = sizeof((a)) + sizeof(int[(2)]);
  for (int i = (0); (i) < (a); i += (1)) while ((b)) do b--; while ((b));
  switch ((a)) { case (1): l1: b = (2); break; case (2) ... (3): default: b = (a) ? (b) : (4); }
  b = ({ int q = (1); (q); }) + (int){ (2) } + f((a), (b));
  asm volatile ("" : "=r" (b) : "r" ((a)));
  int g(int c) { return (c); }
  return g((b)), (a);
}
int h(int a) { return a + 1; }
)";
  for (const std::string& src : {std::string(everything), parens, deepCasts}) {
    Cabs::file f = parse(src);
    ASSERT_FALSE(Errormsg::state.hadErrors);
    Strip v;
    Cabs::file engine = visitCabsFile(v, f);
    Cabs::file direct = Cabs2zop::stripParenFile(f);
    // The two trees are built separately, so they are compared through their printed text and not
    // by address.
    EXPECT_EQ(print(direct), print(engine));
    ASSERT_EQ(direct.defs.size(), engine.defs.size());
    // Both results must also agree on which definitions they left alone. Comparing by index works
    // because stripping neither adds nor removes a definition.
    for (std::size_t i = 0; i < f.defs.size(); ++i)
      EXPECT_EQ(direct.defs[i] == f.defs[i], engine.defs[i] == f.defs[i]) << "definition " << i;
  }
}

// The declaration part of a for has room for one definition. DefDoubler answers with two for int
// i, and the engine reports an error instead of dropping one.
TEST_F(CabsvisitTest, ForDeclarationMustStayOneDefinition) {
  Cabs::file f = parse("void h(void) { for (int i = 0; i; ) ; }");
  DefDoubler v;
  EXPECT_THROW(visitCabsFile(v, f), Errormsg::Error);
  EXPECT_TRUE(Errormsg::state.hadErrors);
}

// A specifier element holds a single attribute, so the answer of two is refused there.
TEST_F(CabsvisitTest, SpecifierAttributeMustStayOneAttribute) {
  struct AttrDoubler : nopCabsVisitor {
    visitAction<attributes> vattr(const attribute* a) override { return ChangeTo(attributes{*a, *a}); }
  } v;
  Cabs::file f = parse("__attribute__((unused)) int x;");
  EXPECT_THROW(visitCabsFile(v, f), Errormsg::Error);
  // Outside specifiers a list is welcome: a block's attributes are spliced.
  const attributes one{attribute{"packed", {}}};
  const attributes* two = visitCabsAttributes(v, &one);
  EXPECT_EQ(two->size(), 2u);
}

// --- Long chains ------------------------------------------------------------

constexpr int chainLength = 200000;

// Makes a fresh node on every call, so equal names are still told apart by address.
const expression* var(const char* n) { return mk<VARIABLE>(n); }

TEST_F(CabsvisitTest, LongOperatorChainsAreWalkedWithoutDeepRecursion) {
  // ((((x + 1) + 1) ...) + 1), and a right-deep chain of assignments.
  const expression* left = var("x");
  const expression* right = var("x");
  const expression* one = mk<CONSTANT>(mk<CONS_INT>("1"));
  for (int i = 0; i < chainLength; ++i) {
    // Each round puts the tree so far under a new node: on the left of an addition here, on the
    // right of an assignment below. The constant is one shared node.
    left = mk<BINARY>(ADD, left, one);
    right = mk<BINARY>(ASSIGN, var("y"), right);
  }
  nopCabsVisitor nop;
  EXPECT_EQ(visitCabsExpression(nop, left), left);
  EXPECT_EQ(visitCabsExpression(nop, right), right);
  Renamer r;
  r.target = "x";
  const expression* l2 = visitCabsExpression(r, left);
  ASSERT_NE(l2, left);
  // The constants are not identifiers, so the single x at the bottom is all that gets asked about,
  // although every addition above it must be rebuilt.
  EXPECT_EQ(r.seen.size(), 1u);
  int depth = 0;
  // Follows the left operands down to the variable, counting links and checking that the shared
  // constant was not copied.
  while (auto b = dyn_cast<BINARY>(l2)) {
    EXPECT_EQ(b->right, one);
    l2 = b->left;
    ++depth;
  }
  EXPECT_EQ(depth, chainLength);
  EXPECT_EQ(cast<VARIABLE>(l2)->name, "x");
  // The y on each level is asked about but does not match the target. Its node is therefore reused
  // inside the rebuilt assignments.
  const expression* r2 = visitCabsExpression(r, right);
  EXPECT_NE(r2, right);
  EXPECT_EQ(cast<BINARY>(r2)->left, cast<BINARY>(right)->left) << "unchanged operands are shared";
}

TEST_F(CabsvisitTest, LongStatementSpinesAreWalkedWithoutDeepRecursion) {
  cabsloc L{};
  // if (c) s; else if (c) s; else ... x;   and   case 0: case 1: ... x;
  const statement* bottom = mk<COMPUTATION>(var("x"), L);
  const statement* elseIf = bottom;
  const statement* cases = bottom;
  for (int i = 0; i < chainLength; ++i) {
    // Built from the inside out: the previous chain becomes the else branch of the new if. Both
    // chains end in the same bottom statement.
    elseIf = mk<IF_STMT>(var("c"), mk<COMPUTATION>(var("s"), L), elseIf, L);
    cases = mk<CASE_STMT>(mk<CONSTANT>(mk<CONS_INT>("0")), cases, L);
  }
  nopCabsVisitor nop;
  EXPECT_EQ(visitCabsStatement(nop, elseIf)[0], elseIf);
  EXPECT_EQ(visitCabsStatement(nop, cases)[0], cases);
  // Dropping the bottom statement wraps it in an empty block at the
  // innermost link and rebuilds every link above.
  StmtChanger v;
  v.f = [&](const statement* s) -> visitAction<stmtList> {
    // Compares the node and not its text, so only the last link is hit and not the s statements on
    // the way.
    if (s == bottom) return ChangeTo(stmtList{});
    return DoChildren;
  };
  const statement* e2 = visitCabsStatement(v, elseIf)[0];
  int links = 0;
  // Afterwards e2 is what stands in the innermost else, which has to be the empty block.
  while (auto i = dyn_cast<IF_STMT>(e2)) {
    e2 = i->elseS;
    ++links;
  }
  EXPECT_EQ(links, chainLength);
  ASSERT_TRUE(isa<BLOCK_STMT>(e2));
  EXPECT_TRUE(cast<BLOCK_STMT>(e2)->blk.stmts.empty());
  const statement* c2 = visitCabsStatement(v, cases)[0];
  EXPECT_NE(c2, cases);
}

// At the variable "inner" it visits another tree, as the patcher does when
// it rebuilds a match: that visit runs on the same stack as this one.
struct NestedVisit : nopCabsVisitor {
  const expression* other = nullptr;
  visitAction<const expression*> vexpr(const expression* e) override {
    // The inner visit uses this same visitor and runs while the outer one is still open. ChangeTo
    // then puts its result in place without visiting it again.
    if (auto x = dyn_cast<VARIABLE>(e); x && x->name == "inner") return ChangeTo(visitCabsExpression(*this, other));
    return DoChildren;
  }
};

TEST_F(CabsvisitTest, AVisitStartedInsideAVisitCountsOnTopAndTheNextStartsAfresh) {
  // Each tree alone is well inside the limit; one inside the other is not.
  // A cast re-enters the walk once.
  const int depth = Zop::maxExpDepth * 2 / 3;
  // Writes the casts as source text and digs the expression out of the parsed initializer. The
  // name at the centre decides whether NestedVisit starts its second visit there.
  auto castsAround = [&](const char* name) {
    std::string src = "int x = ";
    for (int i = 0; i < depth; ++i) src += "(int)";
    src = src + name + ";";
    Cabs::file f = parse(src);
    return cast<SINGLE_INIT>(cast<DECDEF>(f.defs[0])->group.names[0].init)->expr;
  };
  const expression* outer = castsAround("inner");
  const expression* other = castsAround("y");
  nopCabsVisitor nop;
  // With a visitor that starts nothing inside, two thirds of the limit pass.
  EXPECT_EQ(visitCabsExpression(nop, outer), outer);
  NestedVisit v;
  v.other = other;
  // At the centre of outer, two thirds are already in use. The visit of other adds two thirds
  // more, which makes four thirds of the limit.
  EXPECT_THROW(visitCabsExpression(v, outer), Errormsg::Error);
  // Nothing of the failed visit is left over: the same trees, visited
  // apart, are fine again.
  EXPECT_EQ(visitCabsExpression(nop, outer), outer);
  // This tree ends in y, so no inner visit starts, and the visitor that has just failed can be
  // used again.
  EXPECT_EQ(visitCabsExpression(v, other), other);
}

// A wide tree instead of a deep one: 200000 statements in one block, then one statement with a
// comma expression of 200000 operands.
TEST_F(CabsvisitTest, LongListsInBlocksAndCommasStayShared) {
  cabsloc L{};
  std::vector<const statement*> stmts;
  std::vector<const expression*> commas;
  for (int i = 0; i < chainLength; ++i) {
    stmts.push_back(mk<COMPUTATION>(var("a"), L));
    commas.push_back(var("b"));
  }
  stmts.push_back(mk<COMPUTATION>(mk<Cabs::COMMA>(commas), L));
  block b{{}, {}, stmts};
  nopCabsVisitor nop;
  EXPECT_EQ(visitCabsBlock(nop, &b), &b);
  Renamer r;
  r.target = "b";
  const block* b2 = visitCabsBlock(r, &b);
  ASSERT_NE(b2, &b);
  // Only the last statement contains b. The block is new, but the statements with a in it are
  // still the old nodes.
  EXPECT_EQ(b2->stmts[0], b.stmts[0]);
  // One question for each a and one for each b, 400000 in all.
  EXPECT_EQ(r.seen.size(), 2u * chainLength);
}

}  // namespace
