/*
 * Tests the helpers that work on a file's list of globals: walking and rewriting it, finding or
 * adding a function, creating the global initialiser, and splitting globals into types and
 * variables. The initialiser's function is kept in globinit and not in the list, which holds at
 * most its prototype; walks and rewrites therefore treat it as one extra, last entry. The tests
 * build small files by hand and compare the list's order and size after each step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/initall.h"
#include "zop/zop.h"

using namespace Zop;

namespace {

class ZopGlobals : public ::testing::Test {
 protected:
  void SetUp() override {
    initAll();
    initZOP();
  }
  // The third field follows from the line, so at(7) is {7, "a.c", 70} and two calls with the same
  // line compare equal.
  static location at(int line) { return location{line, "a.c", line * 10}; }
  // Also appends the definition to the file's globals, so the call alone is enough to give the
  // file a main.
  static fundec* function(file* f, const std::string& name, std::vector<stmt*> body = {}) {
    fundec* fd = emptyFunction(name);
    fd->sbody->bstmts = std::move(body);
    f->globals.push_back(mk<GFun>(fd, at(9)));
    return fd;
  }
  static file* newFile(const std::string& name) {
    file* f = mk<file>();
    f->fileName = name;
    return f;
  }
};

TEST_F(ZopGlobals, IterationVisitsTheInitialiserLast) {
  file* f = newFile("a.c");
  varinfo* v = makeGlobalVar("v", intType);
  f->globals = {mk<GVarDecl>(v, at(1)), mk<GText>("/* x */"), mk<GVar>(v, v->vinit, at(3))};
  getGlobInit(f);  // no main: only a warning
  std::vector<int> lines;
  std::vector<global::Kind> kinds;
  iterGlobals(f, [&](const global* g) {
    lines.push_back(currentLoc.line);
    kinds.push_back(g->kind);
  });
  // Three list entries plus the initialiser make four visits. The text entry and the initialiser's
  // function carry no location, so both show line -1.
  EXPECT_EQ(lines, (std::vector<int>{1, -1, 3, -1}));
  EXPECT_EQ(kinds.back(), global::GFun);

  int n = foldGlobals(f, [](int acc, const global*) { return acc + 1; }, 0);
  EXPECT_EQ(n, 4);

  // A function that declares new globals while the walk runs sees the
  // globals as they stood when it began.
  int seen = 0;
  iterGlobals(f, [&](const global*) {
    ++seen;
    findOrCreateFunc(f, "made" + std::to_string(seen), mk<TFun>(voidType, std::nullopt, false));
  });
  EXPECT_EQ(seen, 4);
  // Each visit asked for a new name, made1 to made4, so four prototypes joined the three original
  // entries.
  EXPECT_EQ(f->globals.size(), 3u + 4u);
  // findOrCreateFunc puts new prototypes at the front. Dropping the first four restores the
  // original list, with the text entry back at index 1.
  f->globals.erase(f->globals.begin(), f->globals.begin() + 4);

  currentLoc = at(7);
  mapGlobals(f, [](const global* g) -> const global* {
    if (g->kind == global::GText) return mk<GText>("/* y */");
    return g;
  });
  EXPECT_EQ(cast<GText>(f->globals[1])->text, "/* y */");
  EXPECT_EQ(currentLoc, at(7));  // mapping leaves the location alone
  fundec* other = emptyFunction("other");
  // The callback also gets the initialiser, wrapped in a GFun. The function in the GFun it returns
  // becomes the file's new globinit.
  mapGlobals(f, [&](const global* g) -> const global* {
    return g->kind == global::GFun ? mk<GFun>(other, unknownLoc) : g;
  });
  EXPECT_EQ(f->globinit, other);
  testing::internal::CaptureStderr();
  // The list holds no GFun here, so only the initialiser is turned into text, and that is refused.
  EXPECT_THROW(mapGlobals(f, [](const global* g) -> const global* {
                 return g->kind == global::GFun ? mk<GText>("") : g;
               }),
               Errormsg::Error);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("mapGlobals: globinit is not a function"),
            std::string::npos);
}

TEST_F(ZopGlobals, FindOrCreateFunc) {
  file* f = newFile("a.c");
  typeinfo* ti = mk<typeinfo>();
  ti->tname = "T";
  ti->ttype = intType;
  const typ* ft = mk<TFun>(mk<TNamed>(ti), std::vector<funarg>{}, false);
  varinfo* v = findOrCreateFunc(f, "tav_alloc", ft);
  EXPECT_EQ(cast<TFun>(v->vtype)->ret->kind, typ::TInt);  // typedefs unrolled
  // A function is looked up by name alone: intType is not even a function type, and v still comes
  // back.
  EXPECT_EQ(findOrCreateFunc(f, "tav_alloc", intType), v);
  ASSERT_EQ(f->globals.size(), 1u);
  EXPECT_EQ(cast<GVarDecl>(f->globals[0])->v, v);

  // A definition serves as well as a prototype, and its own varinfo is returned.
  fundec* defined = function(f, "defined");
  EXPECT_EQ(findOrCreateFunc(f, "defined", ft), defined->sfunvar);

  varinfo* data = makeGlobalVar("data", intType);
  f->globals.push_back(mk<GVarDecl>(data, at(2)));
  std::size_t before = f->globals.size();
  testing::internal::CaptureStderr();
  // A name held by a variable is an error, and the list keeps its size.
  EXPECT_THROW(findOrCreateFunc(f, "data", ft), Errormsg::Error);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "Error: findOrCreateFunc: can't create data because another global exists with that name."),
            std::string::npos);
  EXPECT_EQ(f->globals.size(), before);
}

TEST_F(ZopGlobals, GlobalInitialiserNames) {
  // The directory goes, up to the last slash or backslash, then the last extension. Dots and
  // dashes that remain become underscores: "a.b.c" loses ".c" and "a.b" turns into "a_b".
  const std::pair<const char*, const char*> cases[] = {
      {"dir/sub.d/my-file.c", "__globinit_my_file"},
      {"a.b.c", "__globinit_a_b"},
      {"noext", "__globinit_noext"},
      {"C:\\src\\x.c", "__globinit_x"},
  };
  for (auto [fileName, want] : cases) {
    file* f = newFile(fileName);
    function(f, "main");
    EXPECT_EQ(getGlobInit(f)->sfunvar->vname, want) << fileName;
  }
}

TEST_F(ZopGlobals, GlobalInitialiserIsCalledFromMain) {
  file* f = newFile("prog.c");
  const instr* first = mk<Assign>(var(makeGlobalVar("x", intType)), zeroExp, at(5));
  stmt* s0 = mkStmtOneInstr(first);
  fundec* mainF = function(f, "main", {s0, mkStmt(mk<Return>(nullptr, at(6)))});
  fundec* gi = getGlobInit(f);
  EXPECT_TRUE(f->globinitdone);
  EXPECT_EQ(f->globinit, gi);
  // The two entries are the new prototype and main. The prototype comes first, so it is declared
  // before main, whose body calls it.
  ASSERT_EQ(f->globals.size(), 2u);
  EXPECT_EQ(cast<GVarDecl>(f->globals[0])->v, gi->sfunvar);
  // The call joined the label-free instruction statement that starts main.
  ASSERT_EQ(mainF->sbody->bstmts.size(), 2u);
  auto is = cast<Instr>(mainF->sbody->bstmts[0]->skind)->instrs;
  ASSERT_EQ(is.size(), 2u);
  auto call = cast<Call>(is[0]);
  EXPECT_EQ(cast<Var>(cast<Lval>(call->fn)->lv->host)->v, gi->sfunvar);
  // The call goes ahead of the assignment, so the initialiser runs before main's own first
  // instruction.
  EXPECT_EQ(is[1], first);
  EXPECT_EQ(getGlobInit(f), gi);

  // Without main: one warning, the function is still the file's.
  file* g = newFile("lib.c");
  testing::internal::CaptureStderr();
  fundec* gi2 = getGlobInit(g);
  EXPECT_EQ(getGlobInit(g), gi2);
  std::string err = testing::internal::GetCapturedStderr();
  const std::string w = "Warning: Cannot find main to add global initializer __globinit_lib";
  ASSERT_NE(err.find(w), std::string::npos) << err;
  // A search from just past the first match finds nothing, so the second getGlobInit call did not
  // warn again.
  EXPECT_EQ(err.find(w, err.find(w) + 1), std::string::npos);
  // globinitdone tells that main has the call, not that the function exists: here globinit is set
  // and the flag stays false.
  EXPECT_FALSE(g->globinitdone);
  EXPECT_EQ(g->globinit, gi2);
}

TEST_F(ZopGlobals, PushGlobalSortsTypesFromCode) {
  varinfo* n = makeGlobalVar("n", intType);
  const exp* len = mk<Lval>(var(n));
  typeinfo* ti = mk<typeinfo>();
  ti->tname = "A";
  // The length is n + n, so this one type mentions the variable twice.
  ti->ttype = mk<TArray>(intType, mk<BinOp>(PlusA, len, len, intType));
  compinfo* ci = mkCompInfo(
      true, "S", [&](compinfo*) { return std::vector<fieldDesc>{{"a", mk<TArray>(intType, len)}}; }, {});

  std::vector<const global*> types, vars;
  const global* gt = mk<GType>(ti, at(1));
  pushGlobal(gt, types, vars);
  pushGlobal(mk<GCompDef>(ci, at(2)), types, vars);
  pushGlobal(mk<GPragma>(mk<attribute>("pack"), at(3)), types, vars);
  pushGlobal(mk<GPragma>(mk<attribute>("once"), at(4)), types, vars);
  pushGlobal(mk<GVar>(n, n->vinit, at(5)), types, vars);
  pushGlobal(mk<GEnumDecl>(mk<enuminfo>(), at(6)), types, vars);
  std::vector<global::Kind> tk;
  for (const global* g : types) tk.push_back(g->kind);
  EXPECT_EQ(tk, (std::vector<global::Kind>{global::GVarDecl, global::GVarDecl, global::GType, global::GVarDecl,
                                           global::GCompDef, global::GPragma, global::GEnumDecl}));
  EXPECT_EQ(cast<GVarDecl>(types[0])->v, n);
  // The added declaration takes the location of the type that needs it.
  EXPECT_EQ(cast<GVarDecl>(types[0])->loc, at(1));
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0]->kind, global::GPragma);

  EXPECT_EQ(getVarsInGlobal(gt).size(), 2u);  // duplicates kept
  EXPECT_EQ(currentGlobal, gt);
  EXPECT_TRUE(getVarsInGlobal(mk<GVar>(n, n->vinit, at(5))).empty());
  fundec* usesN = emptyFunction("f");
  usesN->sbody->bstmts = {mkStmtOneInstr(mk<Assign>(var(n), zeroExp, at(8)))};
  // Only types are searched for variables: the body of this function assigns to n, yet the result
  // is empty.
  EXPECT_TRUE(getVarsInGlobal(mk<GFun>(usesN, at(8))).empty());

  EXPECT_TRUE(hasPrefix("", "x"));
  EXPECT_TRUE(hasPrefix("__", "__x"));
  EXPECT_FALSE(hasPrefix("abc", "ab"));
}

}  // namespace
