// The merger on small files built in code, one builder per file so that each
// file has records of its own as if it had been elaborated separately: what
// the merged file holds, what is printed and whether the run failed.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "passes/mergezop.h"
#include "test_output.h"
#include "ir_fixture.h"

namespace {

using namespace ZopTest;

using Builder = std::function<file*(const char* name)>;

// Builds small input files and runs the merger on them. A test hands mergeOf one builder per input
// file and gets back an Outcome with the printed result, the error text and two failure flags, so
// that most checks are made on plain text.
class Merger : public IrTest {
 protected:
  // Unlike L, this takes the file name, so that a message can be matched down to the file it
  // names, as in "b.c:1".
  static location At(const char* f, int line) { return location{line, f, 0}; }
  static file* fileOf(const char* name, std::vector<const global*> gs) {
    file* f = mk<file>();
    f->fileName = name;
    f->globals = std::move(gs);
    return f;
  }
  static varinfo* gv(const std::string& n, const typ* t = intType, storage s = NoStorage) {
    varinfo* v = globalVar(n, t);
    v->vstorage = s;
    return v;
  }
  // Writes the initialiser into the variable's own initinfo, which the GVar then shares. With i
  // left null this is a tentative definition, such as int x;.
  static const global* def(const char* f, varinfo* v, const Zop::init* i = nullptr) {
    v->vinit->init = i;
    return mk<GVar>(v, v->vinit, At(f, 1));
  }
  static const global* decl(const char* f, varinfo* v) { return mk<GVarDecl>(v, At(f, 1)); }
  static const Zop::init* single(const exp* e) { return mk<SingleInit>(e); }
  // int name(void) { <body> }
  static fundec* fn(const std::string& name, std::vector<stmt*> body, storage s = NoStorage, bool inl = false) {
    fundec* f = function(name);
    f->sfunvar->vstorage = s;
    f->sfunvar->vinline = inl;
    f->sbody = mkBlock(std::move(body));
    return f;
  }
  static compinfo* structOf(const std::string& tag, std::vector<std::string> fields) {
    // The callback receives the struct being made, which is ignored because no field refers back
    // to it. Every field is an int, so two such structs can differ only in tag and field names.
    return mkCompInfo(
        true, tag,
        [&](compinfo*) {
          std::vector<fieldDesc> fs;
          for (auto& n : fields) fs.emplace_back(n, intType);
          return fs;
        },
        {});
  }

  // merged stays null and text empty when the merge throws. The two flags are separate because a
  // reported conflict need not stop the merge.
  struct Outcome {
    std::string text;  // the merged file as printed
    std::string err;   // standard error
    bool hadErrors = false;
    bool aborted = false;
    file* merged = nullptr;
  };
  // Takes at most four builders, one for each entry of names. They run after initAll, so what a
  // builder sets is in place when the merge starts.
  static Outcome mergeOf(const std::vector<Builder>& builders) {
    initAll();
    std::vector<file*> files;
    const char* names[] = {"a.c", "b.c", "c.c", "d.c"};
    for (std::size_t k = 0; k < builders.size(); ++k) files.push_back(builders[k](names[k]));
    Outcome o;
    // The log channel goes to a temporary file until the function returns, which keeps log output
    // out of err. The capture starts after the builders have run, so it covers the merge alone.
    LogCapture log;
    testing::internal::CaptureStderr();
    try {
      o.merged = Mergezop::merge(files, "stdout");
    } catch (const Errormsg::Error&) {
      // The exception ends here so that the captured text is still fetched below; googletest
      // allows one standard error capture at a time, and an open one would break the next call.
      o.aborted = true;
    }
    o.err = testing::internal::GetCapturedStderr();
    o.hadErrors = Errormsg::state.hadErrors;
    if (o.merged) {
      Zop::opts.printLnStyle = std::nullopt;
      o.text = squeeze(TestOutput::written([&](std::FILE* out) { dumpFile(*currentPrinter, out, "m.c", o.merged); }));
    }
    return o;
  }
  // Runs of blanks and line ends as one blank, so that expectations read as C.
  static std::string squeeze(const std::string& s) {
    std::string out;
    // A line end before a brace becomes one blank, so a function head reads "int f(void) {"
    // whatever the printer's layout. A run at the very start also leaves one blank.
    for (char c : s) {
      bool blank = c == ' ' || c == '\n' || c == '\t';
      if (blank && !out.empty() && out.back() == ' ') continue;
      out.push_back(blank ? ' ' : c);
    }
    return out;
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    // Matches are plain substrings. "struct s {" is not found in "struct s___0 {", which lets the
    // cases count a renamed struct apart from the first.
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
  }
};

struct MergeCase {
  const char* name;
  std::vector<Builder> files;
  std::vector<std::pair<std::string, int>> counts;  // text and how often the merged file holds it
  std::string err;                                  // a part of standard error; "" means none at all
  bool hadErrors;
  bool aborted;
};

TEST_F(Merger, SmallFilesAndWhatSurvives) {
  auto externX = [](const char* f) { return fileOf(f, {decl(f, gv("x", intType, Extern))}); };
  auto defX = [](int value) {
    return [value](const char* f) { return fileOf(f, {def(f, gv("x"), single(num(value)))}); };
  };
  auto tentativeX = [](const char* f) { return fileOf(f, {def(f, gv("x"))}); };
  auto staticS = [](int value) {
    return [value](const char* f) { return fileOf(f, {def(f, gv("s", intType, Static), single(num(value)))}); };
  };
  // The variable uses this file's own struct record, so its printed type shows where it ended up:
  // w is a struct s when the two merge and a struct s___0 when they do not.
  auto structFile = [](std::vector<std::string> fields, const char* var) {
    return [fields, var](const char* f) {
      compinfo* ci = structOf("s", fields);
      return fileOf(f, {mk<GCompDef>(ci, At(f, 1)), decl(f, gv(var, mk<TComp>(ci)))});
    };
  };
  auto enumFile = [](int value, const char* var) {
    return [value, var](const char* f) {
      enuminfo* ei = mk<enuminfo>();
      ei->ename = "e";
      ei->eitems.push_back({"E", num(value), At(f, 1)});
      return fileOf(f, {mk<GEnumDef>(ei, At(f, 1)), decl(f, gv(var, mk<TEnum>(ei)))});
    };
  };
  // Each file declares its target extern and points p at it. The initialisers must agree when both
  // targets are the same variable after merging, although the two files hold separate records for
  // it.
  auto pointsTo = [](const char* target) {
    return [target](const char* f) {
      varinfo* t = gv(target, intType, Extern);
      return fileOf(f, {decl(f, t), def(f, gv("p", intPtrType), single(mk<AddrOf>(var(t))))});
    };
  };
  // value is also the number of empty instruction statements before the return, so bodies 1 and 2
  // differ in length, two statements against three, as well as in result.
  auto body = [](int value) {
    return [value](const char* f) {
      std::vector<stmt*> b;
      for (int k = 0; k < value; ++k) b.push_back(instrs({}));
      b.push_back(ret(num(value)));
      return fileOf(f, {mk<GFun>(fn("g", b), At(f, 2))});
    };
  };
  // With declFirst the order is declaration, caller, definition; otherwise it is definition,
  // caller. Together they check that the second copy of f is dropped even though its caller comes
  // before it.
  auto userOfInline = [](const char* user, bool declFirst) {
    return [user, declFirst](const char* f) {
      fundec* in = fn("f", {ret(num(1))}, Static, true);
      fundec* u = fn(user, {instrs({call(in->sfunvar, {})}), ret(num(0))});
      std::vector<const global*> gs;
      if (declFirst) gs.push_back(decl(f, in->sfunvar));
      if (declFirst) gs.push_back(mk<GFun>(u, At(f, 2)));
      gs.push_back(mk<GFun>(in, At(f, 3)));
      if (!declFirst) gs.push_back(mk<GFun>(u, At(f, 4)));
      return fileOf(f, gs);
    };
  };

  // Statics and unequal structs are both kept, the second under a name ending in ___0, while
  // unequal enums give way to int. Different initialisers stop the merge, different types are
  // reported as an error while it goes on, and different function bodies draw only a warning, with
  // the first body kept.
  const MergeCase cases[] = {
      {"extern and definition", {externX, defX(5)}, {{"int x = 5;", 1}, {"extern", 0}}, "", false, false},
      {"two statics keep both", {staticS(1), staticS(2)}, {{"static int s = 1;", 1}, {"static int s___0 = 2;", 1}},
       "", false, false},
      {"static inline kept once, used before its definition",
       {userOfInline("a", false), userOfInline("b", true)},
       {{"int f(void) {", 1}, {"f___0", 0}, {"f();", 2}},
       "", false, false},
      {"equal structs merge", {structFile({"a"}, "v"), structFile({"a"}, "w")},
       {{"struct s {", 1}, {"struct s w ;", 1}}, "", false, false},
      {"unequal structs stay apart", {structFile({"a"}, "v"), structFile({"a", "b"}, "w")},
       {{"struct s {", 1}, {"struct s___0 {", 1}, {"struct s___0 w ;", 1}}, "", false, false},
      {"equal enums merge", {enumFile(1, "v"), enumFile(1, "w")}, {{"enum e {", 1}, {"enum e w ;", 1}}, "", false,
       false},
      {"unequal enums become int", {enumFile(1, "v"), enumFile(2, "w")},
       {{"enum e", 0}, {"int v ;", 1}, {"int w ;", 1}}, "", false, false},
      {"int against long",
       {[](const char* f) { return fileOf(f, {decl(f, gv("x"))}); },
        [](const char* f) { return fileOf(f, {decl(f, gv("x", longType))}); }},
       {},
       "b.c:1: Error: Incompatible declaration for x (from b.c(1)).\n Previous was at a.c:1 (from a.c (0)) "
       "(different integer types int",
       true, false},
      {"tentative, then two different initialisers", {tentativeX, defX(5), defX(6)}, {},
       "c.c:1: Error: global var x at c.c:1 has different initializer than b.c:1\n", true, true},
      {"tentative, then one initialiser, then the same", {tentativeX, defX(5), defX(5)},
       {{"int x = 5;", 1}, {"int x ;", 1}}, "", false, false},
      {"addresses of different variables differ", {pointsTo("a"), pointsTo("b")}, {},
       "b.c:1: Error: global var p at b.c:1 has different initializer than a.c:1\n", true, true},
      {"addresses of the same variable agree", {pointsTo("a"), pointsTo("a")}, {{"int *p = & a;", 1}}, "", false,
       false},
      {"two different bodies", {body(1), body(2)}, {{"return (1);", 1}, {"return (2);", 0}},
       "b.c:2: Warning: def'n of func g at b.c:2 (sum ", false, false},
      {"two equal bodies", {body(1), body(1)}, {{"return (1);", 1}}, "", false, false},
  };
  for (const MergeCase& c : cases) {
    Outcome o = mergeOf(c.files);
    EXPECT_EQ(o.aborted, c.aborted) << c.name;
    EXPECT_EQ(o.hadErrors, c.hadErrors) << c.name << "\n" << o.err;
    // An empty err demands silence. Otherwise a part is searched for, since a message may go on
    // with text the case does not spell out, such as the sums of two function bodies.
    if (c.err.empty())
      EXPECT_EQ(o.err, "") << c.name;
    else
      EXPECT_NE(o.err.find(c.err), std::string::npos) << c.name << "\n--- got:\n" << o.err;
    for (const auto& [what, n] : c.counts) EXPECT_EQ(count(o.text, what), n) << c.name << ": " << what << "\n" << o.text;
  }
}

TEST_F(Merger, IgnoredConflictIsOnlyAWarning) {
  // The option is set inside the first builder so that this happens after mergeOf has called
  // initAll and before the merge. The conflict is the int against long one that counts as an error
  // in the cases above.
  auto o = [] {
    std::vector<Builder> fs{[](const char* f) {
                              Mergezop::opts.ignoreMergeConflicts = true;
                              return fileOf(f, {decl(f, gv("x"))});
                            },
                            [](const char* f) { return fileOf(f, {decl(f, gv("x", longType))}); }};
    return fs;
  }();
  Outcome r = mergeOf(o);
  EXPECT_FALSE(r.hadErrors);
  EXPECT_NE(r.err.find("b.c:1: Warning: Incompatible declaration for x"), std::string::npos) << r.err;
}

TEST_F(Merger, AFailedStructMatchLeavesTheFieldTypesAlone) {
  // struct s { enum e k; long a; } against struct s { int k; int a; }: the
  // first fields combine (int with the other file's enum gives the enum)
  // before the second ones fail; each struct must keep its own field types.
  // The classes are formed newest file first, so the second file's struct
  // is the one whose fields the combination writes.
  compinfo* s0 = nullptr;
  auto fileWith = [&](bool first) {
    // first is captured by value because the builder outlives this call of fileWith. s0 is
    // captured by reference, so the test can look at the second file's struct after the merge.
    return [&, first](const char* f) {
      enuminfo* ei = mk<enuminfo>();
      ei->ename = "e";
      ei->eitems.push_back({"E", num(1), At(f, 1)});
      const typ* k = first ? static_cast<const typ*>(mk<TEnum>(ei)) : intType;
      const typ* a = first ? longType : intType;
      compinfo* s = mkCompInfo(
          true, "s", [&](compinfo*) { return std::vector<fieldDesc>{fieldDesc("k", k), fieldDesc("a", a)}; }, {});
      if (!first) s0 = s;
      std::vector<const global*> gs;
      if (first) gs.push_back(mk<GEnumDef>(ei, At(f, 1)));
      gs.push_back(mk<GCompDef>(s, At(f, 2)));
      return fileOf(f, gs);
    };
  };
  Outcome o = mergeOf({fileWith(true), fileWith(false)});
  ASSERT_FALSE(o.aborted) << o.err;
  // An enum type here would mean that the failed match had left its combined type in the first
  // field.
  EXPECT_TRUE(isa<TInt>(s0->cfields[0]->ftype));
  EXPECT_EQ(count(o.text, "struct s {"), 1) << o.text;
  EXPECT_EQ(count(o.text, "struct s___0 {"), 1) << o.text;
}

// Both structs are tagged s, and their different fields keep them apart. A new name is not enough:
// their ckey values must differ too.
TEST_F(Merger, KeptCompositesGetKeysOfTheirOwn) {
  Outcome o = mergeOf({[](const char* f) {
                         compinfo* s = structOf("s", {"a"});
                         return fileOf(f, {mk<GCompDef>(s, At(f, 1))});
                       },
                       [](const char* f) {
                         compinfo* s = structOf("s", {"a", "b"});
                         return fileOf(f, {mk<GCompDef>(s, At(f, 1))});
                       }});
  ASSERT_TRUE(o.merged);
  std::vector<int> keys;
  for (const global* g : o.merged->globals)
    if (auto d = dyn_cast<GCompDef>(g)) keys.push_back(d->ci->ckey);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0], keys[1]);
}

// The first file is empty apart from its globinit, so that member alone must make the merge throw.
TEST_F(Merger, AFileWithAGlobalInitialiserStopsTheMerge) {
  Outcome o = mergeOf({[](const char* f) {
                         file* x = fileOf(f, {});
                         x->globinit = emptyFunction("__globinit_a");
                         return x;
                       },
                       [](const char* f) { return fileOf(f, {}); }});
  EXPECT_TRUE(o.aborted);
}

TEST_F(Merger, AFileWithItselfPrintsNothingAndEqualsMergingWithAnEmptyFile) {
  auto rich = [](const char* f) {
    compinfo* s = structOf("s", {"a", "b"});
    varinfo* x = gv("x", mk<TComp>(s));
    varinfo* p = gv("p", intPtrType);
    fundec* g = fn("g", {ret(num(1))});
    // rich runs anew for each file, so the two inputs share no records. The initialisers of p
    // agree only if the merger takes both x variables as one.
    return fileOf(f, {mk<GCompDef>(s, At(f, 1)), def(f, x), def(f, p, single(mk<AddrOf>(var(x)))),
                      mk<GFun>(g, At(f, 3))});
  };
  auto empty = [](const char* f) { return fileOf(f, {}); };
  Outcome twice = mergeOf({rich, rich});
  // The empty file keeps the number of inputs at two, so the texts differ only if the second rich
  // file left a trace.
  Outcome once = mergeOf({rich, empty});
  EXPECT_EQ(twice.err, "");
  EXPECT_FALSE(twice.hadErrors);
  EXPECT_EQ(twice.text, once.text);
}

}  // namespace
