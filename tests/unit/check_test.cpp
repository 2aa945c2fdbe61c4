// The consistency checker on small files built in code: each case breaks one
// invariant (or keeps all of them) and names what the checker must say, on
// which channel, what it answers and whether the run counts as failed.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "passes/check.h"
#include "ir_fixture.h"

namespace {

using namespace ZopTest;

// Fixture for the checker tests. The builders are static because the case tables call them from
// lambdas that capture nothing, so they have no fixture object to work on. A test builds a file
// from nodes, hands it to run, and compares the Result.
class Checker : public IrTest {
 protected:
  static file* fileOf(std::vector<const global*> gs) {
    file* f = mk<file>();
    f->fileName = "t.c";
    f->globals = std::move(gs);
    return f;
  }
  static const global* fun(fundec* fd, int line = 1) { return mk<GFun>(fd, L(line)); }
  // Stores the initialiser in the variable itself, and the node shares that same vinit object, so
  // a second call for one variable would change the first node too. A null i leaves the variable
  // without an initialiser.
  static const global* gvar(varinfo* v, const Zop::init* i = nullptr, int line = 1) {
    v->vinit->init = i;
    return mk<GVar>(v, v->vinit, L(line));
  }
  // Changes s in place and returns the same pointer. The switch cases depend on this: one
  // statement object has to stand both in the body and in the case list.
  static stmt* labelled(stmt* s, const label* l) {
    s->slabels.push_back(l);
    return s;
  }
  // switch (x) { <body> } with the given case list.
  static stmt* switchOf(varinfo* x, std::vector<stmt*> body, std::vector<stmt*> cases) {
    return mkStmt(mk<Switch>(rd(x), mkBlock(std::move(body)), std::move(cases), L(2)));
  }

  // The two flags are independent. A broken invariant gives answer false with hadErrors still
  // false, while the bit-field case gives answer true with hadErrors true, so a test has to look
  // at both.
  struct Result {
    bool answer;
    bool hadErrors;
    std::string err;  // standard error: the located messages
    std::string log;  // the log channel: context lines and plain warnings
  };
  static Result run(file* f) {
    // This flag is global and would otherwise still be set from an earlier run, making a later
    // case look failed.
    Errormsg::state.hadErrors = false;
    LogCapture log;
    testing::internal::CaptureStderr();
    bool ok = Check::checkFile({}, f);
    // Ends the capture begun above. Google Test allows one stderr capture at a time, so each start
    // needs its matching get before the next run.
    std::string err = testing::internal::GetCapturedStderr();
    return {ok, Errormsg::state.hadErrors, err, log.text()};
  }
};

struct CheckCase {
  const char* name;
  // A function rather than a finished file, so that the nodes are made inside the loop, after
  // initAll has run for that case.
  std::function<file*()> build;
  std::vector<std::string> err;  // each must appear on standard error, in order
  // An empty list here demands a silent log only if err is empty as well; otherwise the log is not
  // compared.
  std::vector<std::string> log;  // each must appear on the log
  bool answer;
  bool hadErrors;
};

// Looks for the wanted pieces one after another, each search starting where the last match ended.
// Text between pieces is free: "Id " followed by " is already defined (y)" matches whatever id
// number stands between them. An empty list means that the channel must be empty, not that its
// content is ignored.
void expectInOrder(const std::string& text, const std::vector<std::string>& want, const char* what,
                   const char* channel) {
  std::size_t at = 0;
  for (const std::string& w : want) {
    std::size_t p = text.find(w, at);
    EXPECT_NE(p, std::string::npos) << what << ": missing on " << channel << ": " << w << "\n--- got:\n"
                                    << text;
    // A missing piece leaves the position alone, so the remaining pieces are still searched for
    // and reported in the same run.
    if (p != std::string::npos) at = p + w.size();
  }
  if (want.empty()) EXPECT_EQ(text, "") << what << " on " << channel;
}

TEST_F(Checker, BrokenFilesAndTheirMessages) {
  const std::string W = "t.c:1: Warning: ZOP invariant broken: ";
  const CheckCase cases[] = {
      {"well formed",
       [] {
         fundec* f = function("f", {"a"}, {"x"});
         varinfo* x = f->slocals[0];
         f->sbody = mkBlock({instrs({set(x, plus(rd(f->sformals[0]), num(1)))}), ret(rd(x))});
         varinfo* g = globalVar("g");
         return fileOf({gvar(g, mk<SingleInit>(num(3))), fun(f)});
       },
       {}, {}, true, false},
      {"shared statement",
       [] {
         fundec* f = function("f");
         stmt* s = ret(num(0));
         // The same pointer stands twice in the block; two separate but equal return statements
         // would not be shared.
         f->sbody = mkBlock({s, s});
         return fileOf({fun(f)});
       },
       {W + "Statement is shared\n"}, {}, false, false},
      {"id reused after its owner left scope",
       [] {
         fundec* f = function("f", {}, {"x"});
         f->sbody = mkBlock({ret(num(0))});
         varinfo* y = globalVar("y");
         // The function comes first in the file, so its local x is already out of scope when y is
         // declared with the same id. In the next case both variables are globals, in scope
         // together, and a different message is expected.
         y->vid = f->slocals[0]->vid;
         return fileOf({fun(f), mk<GVarDecl>(y, L(1))});
       },
       {W + "Id ", " is already defined (y)\n"}, {}, false, false},
      {"two variables in scope share an id",
       [] {
         varinfo* a = globalVar("a");
         varinfo* b = globalVar("b");
         b->vid = a->vid;
         return fileOf({mk<GVarDecl>(a, L(1)), mk<GVarDecl>(b, L(1))});
       },
       {"t.c:1: Warning: variables b and a share id "}, {"  Context : GVarDecl(b)"}, false, false},
      {"unsorted attributes",
       [] {
         varinfo* v = globalVar("v");
         v->vattr = {mk<Attr>("b"), mk<Attr>("a"), mk<Attr>("a")};
         return fileOf({mk<GVarDecl>(v, L(1))});
       },
       {W + "Attributes not sorted\n"}, {}, false, false},
      {"too many array initialisers",
       [] {
         const typ* t = mk<TArray>(intType, num(1));
         std::vector<initpart> items;
         // Indexes 0 and 1 for an array of length 1, one item too many. The next case has one item
         // for length 4 and must pass, as C lets an initialiser stop early.
         for (int k = 0; k < 2; ++k) items.push_back({mk<Index>(num(k), noOffset()), mk<SingleInit>(num(k))});
         return fileOf({gvar(globalVar("a", t), mk<CompoundInit>(t, items))});
       },
       {W + "Wrong number of initializers in array\n"}, {}, false, false},
      {"fewer array initialisers than the length pass",
       [] {
         const typ* t = mk<TArray>(intType, num(4));
         std::vector<initpart> items{{mk<Index>(num(0), noOffset()), mk<SingleInit>(num(7))}};
         return fileOf({gvar(globalVar("a", t), mk<CompoundInit>(t, items))});
       },
       {}, {}, true, false},
      {"case statement outside the switch body",
       [] {
         fundec* f = function("f", {"x"});
         stmt* in = labelled(ret(num(1)), mk<Case>(num(1), L(2)));
         stmt* out = ret(num(0));
         // The statement out is in the case list but stands after the switch in the function body,
         // so it is part of the function yet not of the switch.
         f->sbody = mkBlock({switchOf(f->sformals[0], {in}, {in, out}), out});
         return fileOf({fun(f)});
       },
       {"t.c:1: Warning: Cannot find target of switch statement\n"}, {}, false, false},
      {"case statement listed twice",
       [] {
         fundec* f = function("f", {"x"});
         stmt* in = labelled(ret(num(1)), mk<Case>(num(1), L(2)));
         f->sbody = mkBlock({switchOf(f->sformals[0], {in}, {in, in}), ret(num(0))});
         return fileOf({fun(f)});
       },
       {"t.c:1: Warning: Duplicate stmt in \"cases\" list of Switch.\n"}, {}, false, false},
      {"void result assigned",
       [] {
         fundec* g = function("g");
         // An empty argument vector means a function that takes no arguments; std::nullopt, used
         // further down for h, means that no argument list is known.
         g->sfunvar->vtype = mk<TFun>(voidType, std::vector<funarg>{}, false);
         fundec* f = function("f", {}, {"x"});
         f->sbody = mkBlock({instrs({mk<Call>(var(f->slocals[0]), rd(g->sfunvar), std::vector<const exp*>{}, L(1))}),
                             ret(num(0))});
         return fileOf({mk<GVarDecl>(g->sfunvar, L(1)), fun(f)});
       },
       {W + "void value is assigned\n"}, {}, false, false},
      {"void result assigned from an overloaded function",
       [] {
         fundec* g = function("g");
         // The attribute sits on the void return type, not on the function type. Apart from it
         // this case is the same as the one before, so it alone turns the expected warning into
         // silence.
         const typ* ov = mk<TVoid>(attributes{mk<Attr>("overloaded")});
         g->sfunvar->vtype = mk<TFun>(ov, std::vector<funarg>{}, false);
         fundec* f = function("f", {}, {"x"});
         f->sbody = mkBlock({instrs({mk<Call>(var(f->slocals[0]), rd(g->sfunvar), std::vector<const exp*>{}, L(1))}),
                             ret(num(0))});
         return fileOf({mk<GVarDecl>(g->sfunvar, L(1)), fun(f)});
       },
       {}, {}, true, false},
      {"call of a function without prototype",
       [] {
         // With no argument list there is nothing to count against, so the call with two arguments
         // must pass.
         varinfo* h = globalVar("h", mk<TFun>(intType, std::nullopt, false, attributes{mk<Attr>("missingproto")}));
         h->vstorage = Extern;
         fundec* f = function("f");
         f->sbody = mkBlock({instrs({call(h, {num(1), num(2)})}), ret(num(0))});
         return fileOf({mk<GVarDecl>(h, L(1)), fun(f)});
       },
       {}, {}, true, false},
      {"call with too few arguments",
       [] {
         fundec* g = function("g", {"a"});
         fundec* f = function("f");
         f->sbody = mkBlock({instrs({call(g->sfunvar, {})}), ret(num(0))});
         return fileOf({fun(g), fun(f)});
       },
       {W + "Not enough arguments\n"}, {}, false, false},
      {"struct used only through a pointer",
       [] {
         compinfo* ci = mkCompInfo(true, "s", [](compinfo*) { return std::vector<fieldDesc>{}; }, {});
         // No global declares or defines s, and the pointer to it is enough to count as a
         // reference. The complaint is expected on the log, with stderr empty. The next case adds
         // only a GCompDecl, and that is enough to pass.
         return fileOf({mk<GVarDecl>(globalVar("p", mk<TPtr>(mk<TComp>(ci))), L(1))});
       },
       {}, {"Warning: Compinfo struct s is referenced but not defined\n"}, false, false},
      {"struct declared and never defined",
       [] {
         compinfo* ci = mkCompInfo(true, "s", [](compinfo*) { return std::vector<fieldDesc>{}; }, {});
         return fileOf({mk<GCompDecl>(ci, L(1)), mk<GVarDecl>(globalVar("p", mk<TPtr>(mk<TComp>(ci))), L(1))});
       },
       {}, {}, true, false},
      {"bit-field of a non-integer type goes to the error channel only",
       [] {
         compinfo* ci = mkCompInfo(
             true, "b", [](compinfo*) { return std::vector<fieldDesc>{fieldDesc("d", doubleType, 3)}; }, {});
         return fileOf({mk<GCompDef>(ci, L(1))});
       },
       {}, {"Error: Bitfield on a non integer type\n"}, true, true},
      {"field of another struct",
       [] {
         compinfo* a = mkCompInfo(true, "a", [](compinfo*) { return std::vector<fieldDesc>{fieldDesc("x", intType)}; }, {});
         compinfo* b = mkCompInfo(true, "b", [](compinfo*) { return std::vector<fieldDesc>{fieldDesc("y", intType)}; }, {});
         // A copy of field y from b that names a as its host. The host therefore matches the type
         // of v, and only a look through the fields of a shows that y is not among them. Working
         // on a copy leaves b itself intact.
         fieldinfo* stray = mk<fieldinfo>(*b->cfields[0]);
         stray->fhost = a;
         varinfo* v = globalVar("v", mk<TComp>(a));
         fundec* f = function("f");
         f->sbody = mkBlock({ret(mk<Lval>(mk<lval>(mk<Var>(v), mk<Field>(stray, noOffset()))))});
         return fileOf({mk<GCompDef>(a, L(1)), mk<GCompDef>(b, L(1)), mk<GVarDecl>(v, L(1)), fun(f)});
       },
       {W + "Field y not part of struct a\n"}, {}, false, false},
      {"non-integer case abandons only its global",
       [] {
         fundec* f = function("f", {"x"});
         stmt* in = labelled(ret(num(1)), mk<Case>(mk<Const>(mk<CReal>(1.5, FDouble)), L(2)));
         // Would be "Statement is shared" if the check of f went on.
         stmt* again = ret(num(0));
         f->sbody = mkBlock({switchOf(f->sformals[0], {in}, {in}), again, again});
         varinfo* v = globalVar("v");
         v->vattr = {mk<Attr>("b"), mk<Attr>("a")};
         return fileOf({fun(f), mk<GVarDecl>(v, L(3))});
       },
       {"t.c:2: Bug: Type of case expression is not integer\n",
        "t.c:3: Warning: ZOP invariant broken: Attributes not sorted\n"},
       {"  Context : GFun(f)"}, false, true},
      {"return without value from a function returning a typedef of void",
       [] {
         typeinfo* ti = mk<typeinfo>();
         ti->tname = "V";
         ti->ttype = voidType;
         fundec* f = function("f");
         // The return type is a typedef node, so the checker has to look through V to find void.
         // Only then is a return without a value right here, and the return of 1 in the next case
         // wrong.
         f->sfunvar->vtype = mk<TFun>(mk<TNamed>(ti), std::vector<funarg>{}, false);
         f->sbody = mkBlock({ret(nullptr)});
         return fileOf({mk<GType>(ti, L(1)), fun(f)});
       },
       {}, {}, true, false},
      {"return with a value from a function returning a typedef of void",
       [] {
         typeinfo* ti = mk<typeinfo>();
         ti->tname = "V";
         ti->ttype = voidType;
         fundec* f = function("f");
         f->sfunvar->vtype = mk<TFun>(mk<TNamed>(ti), std::vector<funarg>{}, false);
         f->sbody = mkBlock({ret(num(1))});
         return fileOf({mk<GType>(ti, L(1)), fun(f)});
       },
       {W + "Invalid return value\n"}, {}, false, false},
      {"local named like a global; goto out of the body",
       [] {
         fundec* f = function("f", {}, {"g"});
         // This labelled statement is reached only through the goto and is never placed in the
         // body. The local g clashes with the global of that name, so one file yields two
         // warnings, the name clash first.
         stmt* elsewhere = labelled(ret(num(0)), mk<Label>("L", L(1), true));
         f->sbody = mkBlock({mkStmt(mk<Goto>(newStmtCell(elsewhere), L(1)))});
         return fileOf({mk<GVarDecl>(globalVar("g"), L(1)), fun(f)});
       },
       {W + "Multiple definitions for g\n",
        "t.c:1: Warning: Target of \"goto L\" statement does not appear in function body\n"},
       {}, false, false},
  };
  for (const CheckCase& c : cases) {
    // Comes before the build, so that no node made before this call is used after it.
    initAll();
    file* f = c.build();
    Result r = run(f);
    EXPECT_EQ(r.answer, c.answer) << c.name;
    EXPECT_EQ(r.hadErrors, c.hadErrors) << c.name;
    expectInOrder(r.err, c.err, c.name, "stderr");
    // A case that expects stderr messages but lists nothing for the log leaves the log unchecked,
    // since context lines may land there. Only a case that expects silence on both channels
    // demands an empty log.
    if (c.log.empty() && c.err.empty()) EXPECT_EQ(r.log, "") << c.name;
    else if (!c.log.empty()) expectInOrder(r.log, c.log, c.name, "log");
  }
}

// Whether x = (t2) 0, with x of type t1, is a type mismatch: types agree
// when they have the same shape once typedefs and "const" are looked
// through, whatever the nodes they are built from.
TEST_F(Checker, TypesAgreeByShapeIgnoringConst) {
  struct Pair {
    const char* name;
    std::function<std::pair<const typ*, const typ*>()> types;
    bool agree;
  };
  // Static so that the lambdas without captures can name them. They are still null while the table
  // is built and are set anew in each turn of the loop, which must happen before types() is
  // called.
  static compinfo* sa;
  static compinfo* sb;
  // The attributes go on the typedef's use, not on the type it names. That is the difference
  // between a const typedef of int and a typedef of const int in the table.
  auto named = [](const char* n, const typ* t, attributes as = {}) {
    typeinfo* ti = mk<typeinfo>();
    ti->tname = n;
    ti->ttype = t;
    return mk<TNamed>(ti, std::move(as));
  };
  auto cst = [] { return attributes{mk<Attr>("const")}; };
  auto vol = [] { return attributes{mk<Attr>("volatile")}; };
  // Wrapped in a pointer because C cannot assign whole arrays. A negative n gives an array without
  // a length, which must not agree with one of length 3.
  auto arr = [](const typ* b, int n) { return mk<TPtr>(mk<TArray>(b, n < 0 ? nullptr : num(n))); };
  const Pair pairs[] = {
      {"int and a const typedef of int", [&] { return std::pair{intType, named("T", intType, cst())}; }, true},
      {"int and a typedef of const int", [&] { return std::pair{intType, named("T", mk<TInt>(IInt, cst()))}; }, true},
      {"int and unsigned", [] { return std::pair{intType, uintType}; }, false},
      {"int and volatile int", [&] { return std::pair{intType, mk<TInt>(IInt, vol())}; }, false},
      {"int and a volatile typedef of int", [&] { return std::pair{intType, named("T", intType, vol())}; }, false},
      {"pointers to int and to const int", [&] { return std::pair{mk<TPtr>(intType), mk<TPtr>(mk<TInt>(IInt, cst()))}; }, true},
      {"pointers to int and to char", [] { return std::pair{mk<TPtr>(intType), mk<TPtr>(charType)}; }, false},
      {"arrays of one length", [&] { return std::pair{arr(intType, 3), arr(intType, 3)}; }, true},
      {"arrays of two lengths", [&] { return std::pair{arr(intType, 3), arr(intType, 4)}; }, false},
      {"arrays with and without length", [&] { return std::pair{arr(intType, -1), arr(intType, 3)}; }, false},
      {"one struct by two nodes", [] { return std::pair{mk<TPtr>(mk<TComp>(sa)), mk<TPtr>(mk<TComp>(sa))}; }, true},
      {"two structs", [] { return std::pair{mk<TPtr>(mk<TComp>(sa)), mk<TPtr>(mk<TComp>(sb))}; }, false},
      {"a struct and a typedef of it",
       [&] { return std::pair{mk<TPtr>(mk<TComp>(sa)), mk<TPtr>(named("S", mk<TComp>(sa)))}; }, true},
  };
  for (const Pair& p : pairs) {
    initAll();
    sa = mkCompInfo(true, "a", [](compinfo*) { return std::vector<fieldDesc>{fieldDesc("x", intType)}; }, {});
    // Has the same field as sa on purpose, so that equal contents alone cannot make the two
    // structs agree.
    sb = mkCompInfo(true, "b", [](compinfo*) { return std::vector<fieldDesc>{fieldDesc("x", intType)}; }, {});
    auto [t1, t2] = p.types();
    fundec* f = function("f", {}, {"x"});
    f->slocals[0]->vtype = t1;
    // The cast gives the right side exactly the type t2, so the assignment compares t2 with the
    // type t1 of x.
    f->sbody = mkBlock({instrs({set(f->slocals[0], mk<CastE>(t2, num(0)))}), ret(num(0))});
    // Both structs are defined in each file, even for pairs that do not use them; a struct
    // referenced but not defined would make the answer false for another reason.
    Result r = run(fileOf({mk<GCompDef>(sa, L(1)), mk<GCompDef>(sb, L(1)), fun(f)}));
    EXPECT_EQ(r.answer, p.agree) << p.name << "\n" << r.err;
    // Ties a false answer to the type mismatch, so that some other warning cannot pass for it.
    EXPECT_EQ(r.err.find("Type mismatch") == std::string::npos, p.agree) << p.name << "\n" << r.err;
  }
}

TEST_F(Checker, NoTypeMismatchWithoutImplicitCasts) {
  auto build = [] {
    fundec* f = function("f", {}, {"d"});
    f->slocals[0]->vtype = doubleType;
    f->sbody = mkBlock({instrs({set(f->slocals[0], num(1))}), ret(num(0))});
    return fileOf({fun(f)});
  };
  Result with = run(build());
  EXPECT_FALSE(with.answer);
  EXPECT_NE(with.err.find("ZOP invariant broken: Type mismatch:\n    int \nand double \n"), std::string::npos) << with.err;
  initAll();
  // Set after initAll and before the second build, so the option is off both while the file is
  // made and while it is checked.
  Zop::opts.insertImplicitCasts = false;
  Result without = run(build());
  EXPECT_TRUE(without.answer) << without.err;
}

TEST_F(Checker, SkipInstructionsHidesTheChosenOnes) {
  fundec* f = function("f", {}, {"d"});
  f->slocals[0]->vtype = doubleType;
  const instr* bad = set(f->slocals[0], num(1));
  f->sbody = mkBlock({instrs({bad}), ret(num(0))});
  file* fl = fileOf({fun(f)});
  testing::internal::CaptureStderr();
  // Calls the checker directly because run passes no flags. The predicate compares pointers, so
  // just this one assignment of an int to a double is skipped, and the mismatch it would cause
  // must not count.
  bool ok = Check::checkFile({Check::checkFlag{[bad](const instr* i) { return i == bad; }}}, fl);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ok) << err;
}

TEST_F(Checker, LongElseIfChainIsWalkedWithoutRecursion) {
  fundec* f = function("f", {"x"});
  varinfo* x = f->sformals[0];
  std::vector<stmt*> tail{ret(num(0))};
  // Each turn makes the chain so far the else branch of a new if, so the innermost return is the
  // first one built and the nesting ends 200000 deep. A walk with one nested call per level could
  // exhaust the stack.
  for (int k = 0; k < 200000; ++k) tail = {ifs(rd(x), {ret(num(k))}, tail)};
  f->sbody = mkBlock(tail);
  testing::internal::CaptureStderr();
  bool ok = Check::checkFile({}, fileOf({fun(f)}));
  std::string err = testing::internal::GetCapturedStderr();
  // Cut to 500 characters, as a failure on a file this large could print a great deal.
  EXPECT_TRUE(ok) << err.substr(0, 500);
}

}  // namespace
