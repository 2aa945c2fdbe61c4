/*
 * Tests saving a file's tree as a binary image and reading it back, in memory with encodeImage and
 * decodeImage and on disk with saveBinaryFile and loadBinaryFile. A hand-built sample with shared
 * and cyclic records is the common input; a decoded tree counts as equal when it encodes to the
 * same bytes, and pointer checks show that sharing survived. The image also carries the id
 * counters, which loadBinaryFile puts back and so accepts only in a fresh run. Bad input of any
 * tested sort has to end in ImageError.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/initall.h"
#include "zop/limits.h"
#include "zop/zop.h"

using namespace Zop;

namespace {

class ZopImage : public ::testing::Test {
 protected:
  void SetUp() override {
    initAll();
    initZOP();
  }

  static const attribute* A(const std::string& n, std::vector<const attrparam*> ps = {}) {
    return mk<attribute>(n, std::move(ps));
  }
  static const Zop::exp* cint(int64_t v, ikind k = IInt) { return mk<Const>(mk<CInt64>(v, k)); }

  // A file that uses every kind of record and most kinds of node, with the
  // sharing and the cycles a real one has.
  struct Sample {
    file* f;
    compinfo* node;
    fundec* mainF;
    stmt* labelled;
    varinfo* g;
  };
  static Sample sample() {
    location l1{1, "sample.c", 10}, l2{2, "sample.c", 20}, l3{3, "other.h", 5};
    file* f = mk<file>();
    f->fileName = "dir/sample.c";
    // The fields are built by a callback that receives the struct itself, which lets next point
    // back to node and form a cycle.
    compinfo* node = mkCompInfo(
        true, "node",
        [&](compinfo* self) {
          return std::vector<fieldDesc>{
              {"next", mk<TPtr>(mk<TComp>(self)), std::nullopt, {}, l1},
              {"bits", mk<TInt>(IUInt), 3, {A("packed")}, l1},
              {"vals", mk<TArray>(doubleType, cint(4), attributes{A("aligned", {mk<AInt>(8)})})}};
        },
        {A("aligned", {mk<ABinOp>(Mult, mk<ASizeOf>(intType), mk<AInt>(2))})});
    typeinfo* ti = mk<typeinfo>();
    ti->tname = "node_t";
    ti->ttype = mk<TComp>(node, attributes{A("const")});
    enuminfo* ei = mk<enuminfo>();
    ei->ename = "color";
    ei->eitems = {{"RED", cint(0), l1}, {"BLUE", cint(5), l2}};
    ei->ekind = IUInt;

    varinfo* g = makeGlobalVar("g", mk<TNamed>(ti));
    g->vloc = l2;
    // The explicit length 6 keeps the zero byte and the x after it; a string built from the bare
    // literal would stop after "data".
    g->vattr = {A("section", {mk<AStr>(std::string("data\0x", 6))})};
    // Sets only next and vals[1], so the image has to keep the offset of each part and not just a
    // run of values.
    g->vinit->init = mk<CompoundInit>(
        mk<TComp>(node),
        std::vector<initpart>{
            {mk<Field>(node->cfields[0], noOffset()), mk<SingleInit>(mk<CastE>(mk<TPtr>(mk<TComp>(node)), zeroExp))},
            {mk<Field>(node->cfields[2], noOffset()),
             mk<CompoundInit>(node->cfields[2]->ftype,
                              std::vector<initpart>{{mk<Index>(cint(1), noOffset()),
                                                     mk<SingleInit>(mk<Const>(mk<CReal>(2.5, FDouble, "2.5")))}})}});

    fundec* mainF = emptyFunction("main");
    setFunctionTypeMakeFormals(mainF, mk<TFun>(intType,
                                               std::vector<funarg>{{"argc", intType, {}},
                                                                   {"argv", mk<TPtr>(charPtrType), {}}},
                                               false));
    varinfo* tmp = makeTempVar(mainF, mk<TEnum>(ei), true, "__zop_tmp", Pretty::text("argc + 1"), false);
    varinfo* argc = mainF->sformals[0];
    stmt* labelled = mkStmtOneInstr(mk<Assign>(var(tmp), mk<Const>(mk<CEnum>(cint(5), "BLUE", ei)), l3));
    labelled->slabels = {mk<Label>("again", l3, true)};
    // The goto and the AddrOfLabel argument below share this one cell, so the cell's identity must
    // survive as well as the statement it holds.
    stmtcell* cell = newStmtCell(labelled);
    stmt* gotoS = mkStmt(mk<Goto>(cell, l3));
    stmt* caseS = mkStmt(mk<Break>(l2));
    // One statement carries all three kinds of case label, and it is listed both in the switch's
    // body and among its cases.
    caseS->slabels = {mk<Case>(cint(1), l2), mk<CaseRange>(cint(2), cint(3), l2), mk<Default>(l2)};
    stmt* sw = mkStmt(mk<Switch>(mk<Lval>(var(argc)), mkBlock({caseS}), std::vector<stmt*>{caseS}, l2));
    // The globals list gets only a prototype for this function. Its body hangs from the TavFun
    // statement in main, so that statement has to carry the whole function into the image.
    fundec* nested = emptyFunction("__tav_spawned_1");
    nested->sbody->bstmts = {mkStmt(mk<Return>(nullptr, l1))};
    stmt* asmS = mkStmtOneInstr(mk<Asm>(
        attributes{A("volatile")}, std::vector<std::string>{"nop"},
        std::vector<asmoutput>{{std::string("o"), "=r", var(tmp)}},
        std::vector<asminput>{{std::nullopt, "r", mk<Lval>(var(argc))}}, std::vector<std::string>{"memory"}, l1));
    stmt* call = mkStmtOneInstr(mk<Call>(var(tmp), mk<Lval>(var(nested->sfunvar)),
                                         std::vector<const exp*>{mk<AddrOfLabel>(cell), mk<SizeOfStr>("ab"),
                                                                 mk<Const>(mk<CWStr>(std::vector<int64_t>{65, -1}))},
                                         l1));
    // mkWhile puts a statement for the condition ahead of the given body, so gotoS lands at index
    // 1, where the round-trip test looks for it.
    std::vector<stmt*> loop = mkWhile(mk<BinOp>(Lt, mk<Lval>(var(argc)), cint(3), intType), {gotoS});
    stmt* ifS = mkStmt(mk<If>(mk<UnOp>(LogNot, mk<Lval>(addOffsetLval(mk<Field>(node->cfields[1], noOffset()), var(g))), intType),
                              mkBlock({labelled}), mkBlock({}), l3));
    std::vector<stmt*> body = {ifS, sw, loop[0], asmS, call, mkStmt(mk<TavFun>(nested, l1)),
                               mkStmt(mk<TavSpawn>(mk<Lval>(var(nested->sfunvar)), std::vector<const exp*>{}, l1)),
                               mkStmt(mk<Return>(mk<Lval>(mk<lval>(mk<Mem>(mk<StartOf>(addOffsetLval(mk<Field>(node->cfields[2], noOffset()), var(g)))), noOffset())), l2))};
    mainF->sbody->bstmts = body;
    // The flow edges are filled in by hand. ifS and labelled refer to each other, which gives the
    // image a cycle between statements too.
    ifS->ssuccs = {labelled};
    labelled->spreds = {ifS};
    ifS->scps = true;
    mainF->sstmts = {ifS, labelled};
    mainF->smaxsid = 2;

    f->globals = {mk<GType>(ti, l1),
                  mk<GCompDecl>(node, l1),
                  mk<GCompDef>(node, l1),
                  mk<GEnumDef>(ei, l1),
                  mk<GVar>(g, g->vinit, l2),
                  mk<GVarDecl>(nested->sfunvar, l2),
                  mk<GFun>(mainF, l3),
                  mk<GAsm>("  .text", l1),
                  mk<GPragma>(A("pack", {mk<AInt>(1)}), l1),
                  mk<GText>("/* end */")};
    // Must come last, as it needs main in the list. It puts the initialiser's prototype at the
    // front and so moves every entry up by one: the GVar listed fifth above ends at index 5, and
    // the round-trip test counts on that.
    getGlobInit(f);
    return {f, node, mainF, labelled, g};
  }

  // Returns the printed source as a string. dumpFile writes to a FILE, so the text goes through a
  // temporary one that vanishes when closed.
  static std::string printed(file* f) {
    std::FILE* out = std::tmpfile();
    dumpFile(*defaultZopPrinter, out, "out.c", f);
    // Without this the read would start at the end of what was just written and give nothing.
    std::rewind(out);
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) s.append(buf, n);
    std::fclose(out);
    return s;
  }
};

TEST_F(ZopImage, RoundTripGivesAnEqualFile) {
  Sample s = sample();
  std::string bytes = encodeImage(s.f);
  decodedImage d = decodeImage(bytes);
  // Every field of every record goes into the image: a file that encodes to
  // the same bytes is the same file.
  EXPECT_EQ(encodeImage(d.f), bytes);
  // decodeImage hands the saved counters back in its result. It works although this run has
  // already made ids, which loadBinaryFile would refuse.
  EXPECT_EQ(d.savedNextVID, nextVID);
  EXPECT_EQ(d.savedNextCompinfoKey, nextCompinfoKey);
  // A second check that does not rest on the encoder: both trees also print as the same source.
  EXPECT_EQ(printed(d.f), printed(s.f));

  // Sharing and cycles come back: one record, referred to from everywhere.
  file* f = d.f;
  auto gvar = cast<GVar>(f->globals[5]);
  EXPECT_EQ(gvar->ii, gvar->v->vinit);
  compinfo* node = cast<GCompDef>(f->globals[3])->ci;
  EXPECT_EQ(cast<GCompDecl>(f->globals[2])->ci, node);
  EXPECT_EQ(cast<TComp>(cast<TPtr>(node->cfields[0]->ftype)->base)->ci, node);
  EXPECT_EQ(node->cfields[0]->fhost, node);
  // The decoded struct is a new object, not a pointer back into the sample.
  EXPECT_NE(node, s.node);
  fundec* mainF = cast<GFun>(f->globals[7])->fd;
  // Gives the first statement of that kind at the top level of main's body, or null if there is
  // none; nested blocks are not searched.
  auto find = [&](stmtkind::Kind k) -> stmt* {
    for (stmt* st : mainF->sbody->bstmts)
      if (st->skind->kind == k) return st;
    return nullptr;
  };
  stmt* ifStmt = find(stmtkind::If);
  ASSERT_NE(ifStmt, nullptr);
  stmt* labelled = cast<If>(ifStmt->skind)->thenBlock->bstmts.at(0);
  EXPECT_EQ(mainF->sstmts.at(1), labelled);
  EXPECT_EQ(ifStmt->ssuccs.at(0), labelled);
  EXPECT_EQ(labelled->spreds.at(0), ifStmt);
  EXPECT_TRUE(ifStmt->scps);
  stmtcell* cell = cast<Goto>(cast<Loop>(find(stmtkind::Loop)->skind)->body->bstmts.at(1)->skind)->target;
  EXPECT_EQ(*cell, labelled);
  // main holds two calls. The one getGlobInit added has no arguments, so asking for arguments
  // picks out the sample's own call.
  const Call* call = nullptr;
  for (stmt* st : mainF->sbody->bstmts)
    if (auto in = dyn_cast<Instr>(st->skind))
      for (const instr* i : in->instrs)
        if (auto c = dyn_cast<Call>(i); c && !c->args.empty()) call = c;
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(cast<AddrOfLabel>(call->args[0])->target, cell);
  auto sw = cast<Switch>(find(stmtkind::Switch)->skind);
  EXPECT_EQ(mainF->sformals[0], cast<Var>(cast<Lval>(sw->e)->lv->host)->v);
  EXPECT_EQ(sw->cases.at(0), sw->body->bstmts.at(0));
  EXPECT_EQ(cast<TavFun>(find(stmtkind::TavFun)->skind)->fd->sfunvar, cast<GVarDecl>(f->globals[6])->v);
  EXPECT_EQ(f->globinit->sfunvar, cast<GVarDecl>(f->globals[0])->v);
  EXPECT_TRUE(f->globinitdone);

  varinfo* tmp = mainF->slocals[0];
  EXPECT_EQ(Pretty::sprint(80, tmp->vdescription), "argc + 1");
  EXPECT_FALSE(tmp->vdescriptionpure);
  EXPECT_EQ(tmp->vid, s.mainF->slocals[0]->vid);
  // The zero byte inside the string comes back, so the image does not treat it as the end of the
  // text.
  EXPECT_EQ(cast<AStr>(cast<GVar>(f->globals[5])->v->vattr[0]->params[0])->s, std::string("data\0x", 6));
}

TEST_F(ZopImage, SaveAndLoadThroughAFile) {
  Sample s = sample();
  std::string path = ::testing::TempDir() + "zop_image_test.bin";
  saveBinaryFile(s.f, path);
  std::string bytes = encodeImage(s.f);
  // Copied now because the restart below sets both globals back.
  int savedVID = nextVID, savedKey = nextCompinfoKey;

  // A fresh run: the counters stand at their start values.
  initAll();
  initZOP();
  // If the restart had not lowered the counter, the later check that loading restores it would
  // prove nothing.
  ASSERT_LT(nextVID, savedVID);
  file* f = loadBinaryFile(path);
  // The counters are part of the image, so equal bytes also require that loading has restored
  // them.
  EXPECT_EQ(encodeImage(f), bytes);
  EXPECT_EQ(nextVID, savedVID);
  EXPECT_EQ(nextCompinfoKey, savedKey);
  // Numbers handed out now do not collide with the loaded ones.
  EXPECT_GE(makeGlobalVar("fresh", intType)->vid, savedVID);

  // A second load in the same run would reuse the numbers: refused, and
  // nothing changes.
  int vid = nextVID;
  try {
    loadBinaryFile(path);
    ADD_FAILURE() << "second load accepted";
  } catch (const ImageError& e) {
    EXPECT_NE(e.text().find("have been made since start-up"), std::string::npos) << e.text();
  }
  EXPECT_EQ(nextVID, vid);
  std::remove(path.c_str());
}

TEST_F(ZopImage, DamagedOrForeignFilesAreRefused) {
  Sample s = sample();
  std::string good = encodeImage(s.f);
  // Passes only if decoding throws ImageError and the message contains the given reason, so each
  // case must fail for the expected cause and not some other one.
  auto refused = [&](const std::string& bytes, const std::string& why) {
    try {
      decodeImage(bytes);
      ADD_FAILURE() << "accepted: " << why;
    } catch (const ImageError& e) {
      EXPECT_NE(e.text().find(why), std::string::npos) << e.text();
    }
  };
  refused("", "not a saved ZOP file");
  refused("int main(void) { return 0; }\n", "not a saved ZOP file");
  std::string v2 = good;
  // The byte right after the magic is the format version; the images made here have 1.
  v2[imageMagic.size()] = 2;
  refused(v2, "format version 2");
  std::string flipped = good;
  // Flips a single bit in the middle, away from the magic and the version, so the checksum is what
  // catches it.
  flipped[good.size() / 2] ^= 0x40;
  refused(flipped, "checksum mismatch");
  // The checksum is the last four bytes, so one extra byte shifts which bytes are taken for it.
  refused(good + "x", "checksum mismatch");

  // Every truncation is refused.
  for (std::size_t n = 0; n < good.size(); ++n) EXPECT_THROW(decodeImage(good.substr(0, n)), ImageError) << n;

  // Altered contents with a correct checksum (a crafted file) never crash
  // the reader: each either reads or is refused with ImageError.
  int refusedCount = 0;
  // Starts after the magic and the version byte and stops before the four checksum bytes.
  // resealImage computes a new checksum for each altered copy; otherwise the mismatch would end
  // decoding before the reader saw the change.
  for (std::size_t i = imageMagic.size() + 1; i + 4 < good.size(); ++i) {
    // The masks flip the lowest bit, the highest bit and all eight bits of the byte.
    for (unsigned char x : {0x01, 0x80, 0xFF}) {
      std::string bad = good;
      bad[i] = static_cast<char>(bad[i] ^ x);
      try {
        decodeImage(resealImage(bad));
      } catch (const ImageError&) {
        ++refusedCount;
      }
    }
  }
  // Shows that some of the changes did reach the reader's own checks.
  EXPECT_GT(refusedCount, 0);

  // A crafted file claiming huge counts or deep nesting is refused, not obeyed.
  std::string huge = std::string(imageMagic) + '\x01' + '\x00' + '\x00' + "\xff\xff\xff\xff\x0f";
  for (int k = 1; k < 10; ++k) huge += '\x00';
  // The four x's only make room for the checksum that resealImage writes over the end.
  refused(resealImage(huge + "xxxx"), "more records than data");

  std::string path = ::testing::TempDir() + "zop_image_bad.bin";
  {
    // The inner block closes the stream, so the text is on disk before loadBinaryFile opens the
    // file.
    std::ofstream o(path, std::ios::binary);
    o << "not an image";
  }
  initAll();
  try {
    loadBinaryFile(path);
    ADD_FAILURE();
  } catch (const ImageError& e) {
    EXPECT_NE(e.text().find(path), std::string::npos);
  }
  // A missing file gives the same exception type as a damaged one, so a caller needs only one
  // handler.
  EXPECT_THROW(loadBinaryFile(path + ".missing"), ImageError);
  std::remove(path.c_str());
}

TEST_F(ZopImage, DeepNestingReadsBackUpToTheLimitAndIsRefusedBeyond) {
  // Builds a file whose single variable is initialised with zeroExp wrapped in depth negations, so
  // the expression is depth + 1 nodes deep.
  auto fileWith = [](int depth) {
    const Zop::exp* e = zeroExp;
    for (int i = 0; i < depth; ++i) e = mk<UnOp>(Neg, e, intType);
    file* f = mk<file>();
    f->fileName = "deep.c";
    varinfo* v = makeGlobalVar("v", intType);
    v->vinit->init = mk<SingleInit>(e);
    f->globals = {mk<GVar>(v, v->vinit, unknownLoc)};
    return f;
  };
  // Every value a producer may build fits, with what holds it.
  std::string bytes = encodeImage(fileWith(Zop::maxExpDepth - 2));
  EXPECT_EQ(encodeImage(decodeImage(bytes).f), bytes);
  // The writer applies the limit too, so a tree that is too deep fails on saving and not only when
  // it is read back.
  EXPECT_THROW(encodeImage(fileWith(Zop::maxExpDepth + 10)), ImageError);
}

}  // namespace
