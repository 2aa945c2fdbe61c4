/*
 * Checks the functions that create variables, temporaries, formals, function types and composite
 * types, and the one that merges neighbouring instruction statements. The fixture calls initAll
 * before each test, so exact ids can be expected. Results are mostly compared as space-separated
 * names, which shows membership and order in one string; instruction statements are readable the
 * same way because they hold asm instructions whose template is a name. Several tests also provoke
 * an error and then confirm that the function's formals or type, or the global counters, were left
 * as they were.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/initall.h"
#include "zop/zop.h"

using namespace Zop;

namespace {

class ZopMakers : public ::testing::Test {
 protected:
  void SetUp() override { initAll(); }

  static std::string names(const std::vector<varinfo*>& vs) {
    std::string s;
    for (const varinfo* v : vs) s += (s.empty() ? "" : " ") + v->vname;
    return s;
  }
  // Reads the names from the function type and not from the variables, so a test can compare the
  // type with sformals. The type must be a TFun, or the cast fails.
  static std::string argNames(const typ* t) {
    std::string s;
    for (const funarg& a : argsToList(cast<TFun>(t)->args)) s += (s.empty() ? "" : " ") + a.name;
    return s;
  }
  // An Asm can carry an arbitrary string, which show reads back from templates[0].
  static const instr* asmNamed(const char* n) {
    return mk<Asm>(attributes{}, std::vector<std::string>{n}, std::vector<asmoutput>{},
                   std::vector<asminput>{}, std::vector<std::string>{}, unknownLoc);
  }
  static stmt* instrs(std::initializer_list<const char*> ns) {
    std::vector<const instr*> is;
    for (const char* n : ns) is.push_back(asmNamed(n));
    return mkStmt(mk<Instr>(is));
  }
  // The statements as text: each instruction statement as [a b], others as *.
  static std::string show(const std::vector<stmt*>& ss) {
    std::string s;
    for (const stmt* st : ss) {
      if (!s.empty()) s += " ";
      if (auto in = dyn_cast<Instr>(st->skind)) {
        s += "[";
        // The separator goes before each name but the first: a and b give [a b], and an empty
        // statement gives []. Instructions other than Asm would fail the cast.
        for (std::size_t i = 0; i < in->instrs.size(); ++i)
          s += (i ? " " : "") + cast<Asm>(in->instrs[i])->templates[0];
        s += "]";
      } else {
        s += "*";
      }
    }
    return s;
  }
};

// Start-up itself takes vid 1 for the placeholder function, so the first variable of a test gets
// 2. The next... counters hold the number to be handed out next, not the last one used, hence 4
// after ids 2 and 3.
TEST_F(ZopMakers, CountersStartAtOneAndOnlyGrow) {
  EXPECT_EQ(dummyFunDec->sfunvar->vid, 1);
  EXPECT_EQ(dummyFunDec->sfunvar->vname, "@dummy");
  varinfo* v = makeGlobalVar("g", intType);
  EXPECT_EQ(v->vid, 2);
  // A copy is a variable of its own and takes a fresh id.
  varinfo* c = copyVarinfo(v, "g2");
  EXPECT_EQ(c->vid, 3);
  EXPECT_EQ(nextVID, 4);
  compinfo* ci = mkCompInfo(true, "S", [](compinfo*) { return std::vector<fieldDesc>{}; }, {});
  EXPECT_EQ(ci->ckey, 1);
  EXPECT_EQ(copyCompInfo(ci, "T")->ckey, 2);
  EXPECT_EQ(nextCompinfoKey, 3);
  // The placeholders are what the markers compare against.
  EXPECT_EQ(cast<Instr>(dummyStmt->skind)->instrs.at(0), dummyInstr);
  EXPECT_TRUE(cast<Instr>(invalidStmt->skind)->instrs.empty());
}

TEST_F(ZopMakers, VariablesAndCopies) {
  // The const tells the two kinds of variable apart: the global keeps the type object it was
  // given, while the local ends up with a type without attributes.
  const typ* constInt = mk<TInt>(IInt, attributes{mk<attribute>("const")});
  varinfo* g = makeVarinfo(true, "g", nullptr, constInt);
  varinfo* l = makeVarinfo(false, "l", nullptr, constInt);
  EXPECT_EQ(g->vtype, constInt);
  EXPECT_TRUE(l->vtype->attrs.empty());
  EXPECT_TRUE(g->vglob);
  EXPECT_FALSE(l->vglob);
  EXPECT_EQ(g->vloc, unknownLoc);
  EXPECT_EQ(g->vstorage, NoStorage);
  EXPECT_TRUE(g->vdescriptionpure);

  // The copy shares the initialiser slot: writing through it is seen by both.
  varinfo* c = copyVarinfo(g, "h");
  EXPECT_EQ(c->vinit, g->vinit);
  c->vinit->init = mk<SingleInit>(zeroExp);
  EXPECT_EQ(g->vinit->init, c->vinit->init);
  EXPECT_EQ(g->vname, "g");
}

TEST_F(ZopMakers, LocalsAndTemporaries) {
  fundec* f = emptyFunction("f");
  varinfo* a = makeLocalVar(f, "a", intType);
  // The last argument keeps b out of slocals, yet it still counts in smaxid, which is why that
  // reaches 2 with one listed local.
  varinfo* hidden = makeLocalVar(f, "b", intType, nullptr, false);
  EXPECT_EQ(names(f->slocals), "a");
  EXPECT_EQ(f->smaxid, 2);
  (void)a;
  (void)hidden;

  fundec* g = emptyFunction("g");
  // The search starts at smaxid + 1. Suffix 3 is taken by the local pushed next, so the temporary
  // gets 4, and smaxid ends at 4.
  g->smaxid = 2;
  g->slocals.push_back(makeVarinfo(false, "__zop_tmp3", nullptr, intType));
  varinfo* t = makeTempVar(g, intType, true, "__zop_tmp", Pretty::text("x+1"), false);
  EXPECT_EQ(t->vname, "__zop_tmp4");
  EXPECT_EQ(g->smaxid, 4);
  EXPECT_EQ(Pretty::sprint(80, t->vdescription), "x+1");
  EXPECT_FALSE(t->vdescriptionpure);

  // In a new function the temporaries count from 1; a formal's name is avoided too.
  fundec* h = emptyFunction("h");
  makeFormalVar(h, "tmp1", intType);
  // Counting is put back to 0 so that tmp1 is the first candidate and collides with the formal.
  h->smaxid = 0;
  EXPECT_EQ(makeTempVar(h, intType, true, "tmp")->vname, "tmp2");
  EXPECT_EQ(makeTempVar(h, intType, false, "tmp")->vname, "tmp3");
  // The temporary tmp3 was made with the insert flag false, so it is missing here although its
  // number was used up.
  EXPECT_EQ(names(h->slocals), "tmp2");
}

// A function of many names looks them up in an index; it must name
// temporaries exactly as the scan of a small function does: names made by
// the makers are avoided, a temporary kept out of slocals is not.
TEST_F(ZopMakers, IndexedTemporariesAreNamedAsTheScanNamesThem) {
  // Runs one fixed script of requests. The padding names start with p and cannot collide with the
  // t names, so the number of locals is the sole difference between two runs.
  auto run = [&](std::size_t padding) {
    fundec* f = emptyFunction("f");
    for (std::size_t i = 0; i < padding; ++i) f->slocals.push_back(makeVarinfo(false, "p" + std::to_string(i), nullptr, intType));
    makeFormalVar(f, "t2", intType);
    f->slocals.push_back(makeVarinfo(false, "t4", nullptr, intType));
    f->smaxid = 0;
    std::string got;
    auto take = [&](varinfo* v) { got += v->vname + " "; };
    take(makeTempVar(f, intType, true, "t"));   // t1
    take(makeTempVar(f, intType, true, "t"));   // t2 is a formal: t3
    take(makeTempVar(f, intType, false, "t"));  // t4 is a local: t5, kept out
    makeFormalVar(f, "t7", intType, "^");
    // Lowering smaxid to 4 makes t5 the next candidate again. The earlier t5 is in neither list,
    // so the name counts as free.
    f->smaxid = 4;
    take(makeTempVar(f, intType, true, "t"));  // t5 is in no list: t5 again
    take(makeTempVar(f, intType, true, "t"));  // t6
    take(makeTempVar(f, intType, true, "t"));  // t7 is the new formal: t8
    std::string locals = names(f->slocals);
    // Cutting at t4 drops the padding names, which come before it, so that runs with 0 and 100
    // padding locals give comparable text.
    return got + "| " + locals.substr(locals.find("t4"));
  };
  // Six names are handed out but five of them are listed after t4, because one of the two t5
  // variables was kept out of slocals.
  EXPECT_EQ(run(0), "t1 t3 t5 t5 t6 t8 | t4 t1 t3 t5 t6 t8");
  EXPECT_EQ(run(100), run(0));
}

// Passes rename variables and rewrite the lists in place between two
// temporaries; after each such change the index answers as a scan would.
TEST_F(ZopMakers, NameIndexFollowsRenamesAndListChanges) {
  fundec* f = emptyFunction("f");
  auto local = [&](const std::string& n) { return makeVarinfo(false, n, nullptr, intType); };
  for (int i = 0; i < 80; ++i) f->slocals.push_back(local("v" + std::to_string(i)));
  varinfo* formal = makeFormalVar(f, "a", intType);
  // The reference answer: it reads vname afresh from both lists, so it cannot be out of date.
  auto scan = [&](const std::string& n) {
    for (const varinfo* v : f->slocals)
      if (v->vname == n) return true;
    for (const varinfo* v : f->sformals)
      if (v->vname == n) return true;
    return false;
  };
  ASSERT_FALSE(localNameTaken(f, "t1"));  // builds the index
  varinfo* shared = local("s");
  // The steps run in order, each on the lists the one before left behind. For three steps the
  // formal also stands in slocals, so that dropping it from there must not free its name: t8 is
  // still taken by sformals.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"rename a local", [&] { setVarName(f->slocals[3], "t1"); }},
      {"rename it again", [&] { setVarName(f->slocals[3], "t2"); }},
      {"rename a formal", [&] { setVarName(formal, "t3"); }},
      {"append", [&] { f->slocals.push_back(local("t4")); }},
      {"rename the appended one", [&] { setVarName(f->slocals.back(), "t5"); }},
      {"insert in front", [&] { f->slocals.insert(f->slocals.begin(), local("t6")); }},
      {"erase", [&] { f->slocals.erase_if([](varinfo* v) { return v->vname == "t2"; }); }},
      {"overwrite an entry", [&] { f->slocals.set(10, local("t7")); }},
      {"a variable in both lists", [&] { f->slocals.push_back(formal); }},
      {"rename it", [&] { setVarName(formal, "t8"); }},
      {"drop it from one list", [&] { f->slocals.pop_back(); }},
      {"new formals", [&] { setFormals(f, {formal, shared}); }},
      {"rename behind the setter", [&] { shared->vname = "t9"; }},
      {"notice it at the next change", [&] { setVarName(shared, "t10"); }},
      {"replace the locals", [&] { f->slocals = {local("t2"), local("v5")}; }},
      {"clear", [&] { f->slocals.clear(); }},
  };
  // The probes cover old names as well as new ones, so a stale entry is caught as well as a
  // missing one. The names t0, v80 and v81 are given to no variable and must stay free.
  std::vector<std::string> probes;
  for (int i = 0; i <= 10; ++i) probes.push_back("t" + std::to_string(i));
  for (int i = 0; i < 82; ++i) probes.push_back("v" + std::to_string(i));
  probes.insert(probes.end(), {"a", "s"});
  for (const auto& [what, change] : changes) {
    change();
    // A direct write to vname does not go through setVarName, so the index may lag here. The next
    // step renames the same variable through the setter, and from then on the answers must agree
    // again.
    if (std::string(what) == "rename behind the setter") continue;  // only a setter call is seen
    for (const std::string& n : probes) EXPECT_EQ(localNameTaken(f, n), scan(n)) << what << ": " << n;
  }
}

TEST_F(ZopMakers, FormalsGoWhereAsked) {
  // "^" means the front and "$" the end; another string names the formal to insert after. Since b
  // is last, "b" and "$" give the same order.
  const std::pair<const char*, const char*> cases[] = {
      {"^", "new a b"}, {"a", "a new b"}, {"b", "a b new"}, {"$", "a b new"}};
  for (auto [where, want] : cases) {
    fundec* f = emptyFunction("f");
    makeFormalVar(f, "a", intType);
    makeFormalVar(f, "b", doubleType);
    varinfo* n = makeFormalVar(f, "new", charType, where);
    EXPECT_EQ(names(f->sformals), want) << where;
    // The argument list in the type has to keep the same order as sformals, or calls would be
    // matched with the wrong formals.
    EXPECT_EQ(argNames(f->sfunvar->vtype), want) << where;
    EXPECT_EQ(n->vtype, charType);
  }

  fundec* f = emptyFunction("f");
  makeFormalVar(f, "a", intType);
  makeFormalVar(f, "b", intType);
  // Both counters are noted before the failing call, which shows that the missing formal is
  // detected before a variable is numbered.
  int vid = nextVID, maxid = f->smaxid;
  testing::internal::CaptureStderr();
  EXPECT_THROW(makeFormalVar(f, "new", intType, "c"), Errormsg::Error);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("makeFormalVar: cannot find insert-after formal c"), std::string::npos);
  EXPECT_EQ(names(f->sformals), "a b");
  EXPECT_EQ(nextVID, vid);
  EXPECT_EQ(f->smaxid, maxid);
}

TEST_F(ZopMakers, FunctionTypesFollowTheFormals) {
  fundec* f = emptyFunction("f");
  // A function declared without prototype gets one from its formals.
  f->sfunvar->vtype = mk<TFun>(intType, std::nullopt, true, attributes{mk<attribute>("cdecl")});
  varinfo* x = makeVarinfo(false, "x", nullptr, doubleType);
  // Variable attributes travel into the argument description along with name and type, so one
  // attribute is expected on the argument below.
  x->vattr = {mk<attribute>("unused")};
  setFormals(f, {x});
  auto ft = cast<TFun>(f->sfunvar->vtype);
  ASSERT_TRUE(ft->args.has_value());
  ASSERT_EQ(ft->args->size(), 1u);
  EXPECT_EQ((*ft->args)[0].name, "x");
  EXPECT_EQ((*ft->args)[0].type, doubleType);
  EXPECT_EQ((*ft->args)[0].attrs.size(), 1u);
  EXPECT_TRUE(ft->isva);
  EXPECT_EQ(ft->ret, intType);

  // setFunctionType copies types and attributes onto the formals, not names.
  const typ* t2 = mk<TFun>(voidType, std::vector<funarg>{{"renamed", longType, {}}}, false);
  // The argument is called "renamed" while the formal stays x, so type and formal now disagree on
  // the name. That disagreement is what makes the next setFormals build a new type.
  setFunctionType(f, t2);
  EXPECT_EQ(f->sfunvar->vtype, t2);
  EXPECT_EQ(x->vtype, longType);
  EXPECT_TRUE(x->vattr.empty());
  EXPECT_EQ(x->vname, "x");
  // Setting the formals again rebuilds the type where an argument's name,
  // type or attributes differ from its formal, and keeps it where none does.
  setFormals(f, f->sformals.vec());
  const typ* t4 = f->sfunvar->vtype;
  EXPECT_NE(t4, t2);
  EXPECT_EQ(argNames(t4), "x");
  // Nothing differs this time, so the pointer itself must stay the same. Code that holds on to the
  // type is then not cut off from it by a call that changes nothing.
  setFormals(f, f->sformals.vec());
  EXPECT_EQ(f->sfunvar->vtype, t4);
  x->vattr = {mk<attribute>("unused")};
  setFormals(f, f->sformals.vec());
  EXPECT_NE(f->sfunvar->vtype, t4);
  EXPECT_EQ((*cast<TFun>(f->sfunvar->vtype)->args)[0].attrs.size(), 1u);
  // The function has one formal. A type with no arguments does not match it, and neither does one
  // without a prototype.
  EXPECT_THROW(setFunctionType(f, mk<TFun>(voidType, std::vector<funarg>{}, false)), Errormsg::Error);
  EXPECT_THROW(setFunctionType(f, mk<TFun>(voidType, std::nullopt, false)), Errormsg::Error);

  fundec* g = emptyFunction("g");
  const typ* t3 = mk<TFun>(
      voidType, std::vector<funarg>{{"p", intPtrType, {}}, {"q", charType, {}}}, false);
  // Here the formals come from the type: one variable per argument, with its name and type, so
  // smaxid goes from 0 to 2.
  setFunctionTypeMakeFormals(g, t3);
  EXPECT_EQ(names(g->sformals), "p q");
  EXPECT_EQ(g->sformals[1]->vtype, charType);
  EXPECT_EQ(g->smaxid, 2);

  fundec* nf = emptyFunction("nf");
  nf->sfunvar->vtype = intType;
  // A function whose variable has type int has no argument list to update, so even an empty list
  // of formals is refused.
  EXPECT_THROW(setFormals(nf, {}), Errormsg::Error);
}

// Calling it on a function that has formals aborts; that is an error, so the
// run's had-errors flag says so.
TEST_F(ZopMakers, MakeFormalsOnAFunctionWithFormalsIsAnError) {
  fundec* g = emptyFunction("g");
  makeFormalVar(g, "a", intType);
  // The pointer is kept to show that the refused call did not install the new type first and fail
  // afterwards.
  const typ* before = g->sfunvar->vtype;
  testing::internal::CaptureStderr();
  EXPECT_THROW(setFunctionTypeMakeFormals(g, mk<TFun>(voidType, std::vector<funarg>{{"p", intType, {}}}, false)),
               Errormsg::Error);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: setFunctionTypMakeFormals called on function g with some formals already"),
            std::string::npos)
      << err;
  EXPECT_TRUE(Errormsg::state.hadErrors);
  EXPECT_EQ(names(g->sformals), "a");
  EXPECT_EQ(g->sfunvar->vtype, before);
}

TEST_F(ZopMakers, CompactingMergesRunsOfInstructions) {
  // Like cps, this changes the statement it is given and returns the same pointer, so it can wrap
  // a builder call inside a case.
  auto labelled = [](stmt* s) {
    s->slabels.push_back(mk<Label>("L", unknownLoc, true));
    return s;
  };
  auto cps = [](stmt* s) {
    s->scps = true;
    return s;
  };
  auto blockOf = [](std::vector<stmt*> ss, attributes a = {}) {
    block* b = mkBlock(std::move(ss));
    b->battrs = std::move(a);
    return mkStmt(mk<Block>(b));
  };
  stmt* ret = mkStmt(mk<Return>(nullptr, unknownLoc));
  struct Case {
    const char* what;
    std::vector<stmt*> in;
    std::string want;
  };
  std::vector<Case> cases;
  // A label has to begin a run: if b were merged behind a, a jump to the label would also execute
  // a. An empty statement executes nothing, so its scps flag need not match that of its neighbour.
  cases.push_back({"three merge", {instrs({"a"}), instrs({"b"}), instrs({"c", "d"})}, "[a b c d]"});
  cases.push_back({"a label starts a run", {instrs({"a"}), labelled(instrs({"b"})), instrs({"c"})}, "[a] [b c]"});
  cases.push_back({"cps differs", {instrs({"a"}), cps(instrs({"b"}))}, "[a] [b]"});
  cases.push_back({"empty absorbed whatever its cps", {instrs({"a"}), cps(instrs({}))}, "[a]"});
  cases.push_back({"other statements cut runs", {instrs({"a"}), ret, instrs({"b"})}, "[a] * [b]"});
  // Flattening works through two levels here, which brings c next to d and lets the four names
  // form one run.
  cases.push_back({"plain blocks flatten",
                   {instrs({"a"}), blockOf({instrs({"b"}), blockOf({instrs({"c"})})}), instrs({"d"})},
                   "[a b c d]"});
  // A dissolved block would have no place left for its attributes, so it stays, and it separates a
  // from c.
  cases.push_back({"blocks with attributes stay",
                   {instrs({"a"}), blockOf({instrs({"b"})}, {mk<attribute>("x")}), instrs({"c"})},
                   "[a] * [c]"});
  cases.push_back({"labelled blocks stay", {instrs({"a"}), labelled(blockOf({instrs({"b"})}))}, "[a] *"});
  cases.push_back({"nothing", {}, ""});
  for (const Case& c : cases) EXPECT_EQ(show(compactStmts(c.in)), c.want) << c.what;

  // A run keeps its first statement (labels, identity).
  stmt* first = labelled(instrs({"a"}));
  // The later instructions move into the first statement, so gotos and other pointers to that
  // statement stay valid.
  std::vector<stmt*> out = compactStmts({first, instrs({"b"})});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], first);
  EXPECT_EQ(first->slabels.size(), 1u);
}

TEST_F(ZopMakers, CompositeTypes) {
  // The callback receives the composite before its fields exist. That is how the field next can
  // have a type that points back to node.
  compinfo* node = mkCompInfo(
      true, "node",
      [](compinfo* self) {
        return std::vector<fieldDesc>{{"next", mk<TPtr>(mk<TComp>(self))}, {"bits", intType, 3}};
      },
      {mk<attribute>("packed")});
  EXPECT_TRUE(node->cdefined);
  ASSERT_EQ(node->cfields.size(), 2u);
  EXPECT_EQ(node->cfields[0]->fhost, node);
  EXPECT_EQ(cast<TComp>(cast<TPtr>(node->cfields[0]->ftype)->base)->ci, node);
  // The third part of a field description is the bit-field width.
  EXPECT_EQ(node->cfields[1]->fwidth, 3);
  EXPECT_EQ(compFullName(node), "struct node");

  compinfo* copy = copyCompInfo(node, "node2");
  EXPECT_EQ(copy->cname, "node2");
  ASSERT_EQ(copy->cfields.size(), 2u);
  EXPECT_NE(copy->cfields[0], node->cfields[0]);
  // A field belongs to one composite through fhost, so the copy needs field objects of its own.
  EXPECT_EQ(copy->cfields[0]->fhost, copy);
  // Field types are shared: the copy's next still points to the source.
  EXPECT_EQ(copy->cfields[0]->ftype, node->cfields[0]->ftype);
  EXPECT_EQ(node->cfields[0]->fhost, node);

  // Without fields the composite counts as declared but not defined.
  compinfo* decl = mkCompInfo(false, "u", [](compinfo*) { return std::vector<fieldDesc>{}; }, {});
  EXPECT_FALSE(decl->cdefined);
  EXPECT_EQ(compFullName(decl), "union u");

  // The key is noted first: the empty name must be refused before a key is used up.
  int key = nextCompinfoKey;
  EXPECT_THROW(mkCompInfo(true, "", [](compinfo*) { return std::vector<fieldDesc>{}; }, {}),
               Errormsg::Error);
  EXPECT_EQ(nextCompinfoKey, key);
}

}  // namespace
