#pragma once
// The state of one merge, shared by the first pass (mergezop.cpp: classes of
// same-named globals and the agreement of their types) and the second pass
// (mergezop2.cpp: renaming, replacing and emitting the globals).
//
// Every table that is walked keeps insertion order (Util::OrderedMultiTable),
// so the heads of the synonym classes, and with them which global survives,
// never depend on hashing.

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "alpha.h"
#include "errormsg.h"
#include "ordered_table.h"
#include "zop/zop.h"

namespace Mergezop {

using Zop::location;

// One global of one input file; nodes of one kind form classes by union-find.
template <class D>
struct eqNode {
  std::string nodeName;
  int nodeFile = 0;
  D* nodeData = nullptr;
  // Where the global is defined, with its declaration index in its file.
  std::optional<std::pair<location, int>> nodeDef;
  eqNode* nodeRep = this;
  bool nodeSynDone = false;
};

template <class D>
using eqTable = Util::OrderedMultiTable<std::pair<int, std::string>, eqNode<D>*, Util::PairHash>;
template <class D>
using synTable = Util::OrderedMultiTable<std::string, eqNode<D>*>;

using defPlace = std::optional<std::pair<location, int>>;

// Undoes one union: the loser's previous parent link.
template <class D>
struct unionUndo {
  eqNode<D>* loser = nullptr;
  eqNode<D>* previous = nullptr;
  void operator()() const {
    if (loser) loser->nodeRep = previous;
  }
};

// A merge failure: two records are not isomorphic; the text says why.
using MergeFailure = Errormsg::Failure;

class Merger {
 public:
  Merger();

  Zop::file* merge(const std::vector<Zop::file*>& files, const std::string& name);

  // --- first pass (mergezop.cpp)
  void oneFilePass1(Zop::file* f);
  void matchVarinfo(Zop::varinfo* v, const std::pair<location, int>& def);
  const Zop::typ* combineTypes(int oldFile, const Zop::typ* oldt, int file, const Zop::typ* t);
  void matchCompInfo(int oldFile, Zop::compinfo* c1, int file, Zop::compinfo* c2);
  void matchEnumInfo(int oldFile, Zop::enuminfo* e1, int file, Zop::enuminfo* e2);
  void matchTypeInfo(int oldFile, Zop::typeinfo* t1, int file, Zop::typeinfo* t2);
  void matchInlines(int oldFile, Zop::varinfo* f1, int file, Zop::varinfo* f2);
  template <class D, class M>
  void doMergeSynonyms(synTable<D>& syn, M matcher);

  template <class D>
  eqNode<D>* mkSelfNode(eqTable<D>& eq, synTable<D>& syn, int fidx, const std::string& name, D* data,
                        const defPlace& def);
  template <class D>
  eqNode<D>* getNode(eqTable<D>& eq, synTable<D>& syn, int fidx, const std::string& name, D* data,
                     const defPlace& def);
  template <class D>
  std::pair<eqNode<D>*, unionUndo<D>> join(eqNode<D>* a, eqNode<D>* b);
  template <class D>
  static eqNode<D>* find(eqNode<D>* n) {
    while (n->nodeRep != n) n = n->nodeRep;
    return n;
  }
  template <class D>
  std::optional<std::pair<D*, int>> findReplacement(eqTable<D>& eq, int fidx, const std::string& name);

  // --- second pass (mergezop2.cpp)
  void oneFilePass2(Zop::file* f);
  void processOneGlobal(const Zop::global* g);
  Zop::varinfo* processVarinfo(Zop::varinfo* v);
  void mergePushGlobal(const Zop::global* g);
  void mergePushGlobals(const std::vector<const Zop::global*>& gs);
  void visitAndPush(const Zop::global* g);
  void processFunction(const Zop::GFun* g);
  void processVar(const Zop::GVar* g);
  void renameNestedFunctions(const Zop::fundec* fd);
  // The name v had in its own file (statics are renamed in place).
  const std::string& originalName(const Zop::varinfo* v) const;
  bool equalInits(const Zop::init* a, const Zop::init* b) const;
  bool equalExps(const Zop::exp* a, const Zop::exp* b) const;
  bool equalLvals(const Zop::lval* a, const Zop::lval* b) const;
  bool equalOffsets(const Zop::offset* a, const Zop::offset* b) const;

  // --- tables of the first pass
  eqTable<Zop::varinfo> varEq;
  eqTable<Zop::compinfo> compEq;
  eqTable<Zop::enuminfo> enumEq;
  eqTable<Zop::typeinfo> typedefEq;
  eqTable<Zop::varinfo> inlineEq;
  synTable<Zop::varinfo> varSyn;
  synTable<Zop::compinfo> compSyn;
  synTable<Zop::enuminfo> enumSyn;
  synTable<Zop::typeinfo> typedefSyn;
  synTable<Zop::varinfo> inlineSyn;
  std::unordered_map<std::string, eqNode<Zop::varinfo>*> varEnv;
  Alpha::alphaTable<location> ordinaryAlpha;
  Alpha::alphaTable<location> compAlpha;
  Alpha::alphaTable<location> enumAlpha;
  std::unordered_map<std::pair<int, std::string>, std::vector<std::string>, Util::PairHash> formalNames;
  std::unordered_map<int, std::string> fileNames;
  int currentFileIndex = 0;
  int currentDeclIndex = 0;

  Zop::enuminfo* intEnumPlaceholder = nullptr;
  eqNode<Zop::enuminfo>* intEnumPlaceholderNode = nullptr;

  // --- state of the second pass
  std::vector<const Zop::global*> typeGlobals, otherGlobals;
  std::unordered_set<std::string> emittedCompDecls;
  std::unordered_set<const Zop::enuminfo*> emittedEnumDecls;
  std::unordered_set<std::string> emittedVarDecls;
  struct varDef {
    Zop::varinfo* v;
    const Zop::init* init;
    location loc;
    // The kept global and where it sits in otherGlobals, so that a later
    // definition with an initialiser can turn it into a declaration.
    const Zop::global* kept;
    std::size_t at;
  };
  std::unordered_map<std::string, varDef> emittedVarDefs;
  struct funDef {
    Zop::fundec* fd;
    location loc;
    long long sum;
  };
  std::unordered_map<std::string, funDef> emittedFunDefs;
  std::unordered_map<std::string, eqNode<Zop::varinfo>*> inlineBodies;
  std::unordered_map<std::string, std::string> priorNames;  // per file
  std::unordered_set<std::string> usedInFile;              // per file
  bool repeat = false;                                     // per file
  // Every static renamed during this merge, with the name it had.
  std::unordered_map<const Zop::varinfo*, std::string> renamedStatics;
  // The item names each kept enum had in its own file, before the items
  // were given names unique in the merged file.
  std::unordered_map<const Zop::enuminfo*, std::vector<std::string>> enumItemPriorNames;
  // Item positions by those names, made once per enum that a use names.
  std::unordered_map<const Zop::enuminfo*, std::unordered_map<std::string, std::size_t>> enumItemIndex;
  // The key of each new full name of a kept composite.
  std::unordered_map<std::string, int> compKeys;
};

// The function-body checksum that tells apart two definitions of one function.
long long functionChecksum(const Zop::fundec* fd);

// --- node primitives -------------------------------------------------------

template <class D>
eqNode<D>* Merger::mkSelfNode(eqTable<D>& eq, synTable<D>& syn, int fidx, const std::string& name, D* data,
                              const defPlace& def) {
  auto* n = Zop::mk<eqNode<D>>();
  n->nodeName = name;
  n->nodeFile = fidx;
  n->nodeData = data;
  n->nodeDef = def;
  n->nodeRep = n;
  eq.add({fidx, name}, n);
  if (!Zop::startsWith("__anon", name)) syn.add(name, n);
  return n;
}

template <class D>
eqNode<D>* Merger::getNode(eqTable<D>& eq, synTable<D>& syn, int fidx, const std::string& name, D* data,
                           const defPlace& def) {
  if (eqNode<D>** found = eq.find({fidx, name})) {
    eqNode<D>* n = *found;
    if (def) {
      if (!n->nodeDef)
        n->nodeDef = def;
      else if (n->nodeDef->second != def->second)
        Zop::warn("Duplicate definition of node %s(%d) at indices %d(%a) and %d(%a)", name, fidx,
                  n->nodeDef->second, Zop::d_loc(n->nodeDef->first), def->second, Zop::d_loc(def->first));
    }
    return find(n);
  }
  return mkSelfNode(eq, syn, fidx, name, data, def);
}

template <class D>
std::pair<eqNode<D>*, unionUndo<D>> Merger::join(eqNode<D>* a, eqNode<D>* b) {
  eqNode<D>* ra = find(a);
  eqNode<D>* rb = find(b);
  if (ra == rb) return {ra, {}};
  eqNode<D>* winner;
  if (ra->nodeDef.has_value() != rb->nodeDef.has_value()) {
    winner = ra->nodeDef ? ra : rb;
  } else if (ra->nodeFile != rb->nodeFile) {
    winner = ra->nodeFile < rb->nodeFile ? ra : rb;
  } else if (!ra->nodeDef) {
    Zop::warn("Merging two undefined elements in the same file: %s and %s", ra->nodeName, rb->nodeName);
    winner = ra;
  } else if (ra->nodeDef->second != rb->nodeDef->second) {
    winner = ra->nodeDef->second < rb->nodeDef->second ? ra : rb;
  } else {
    Zop::warn("Merging two elements (%s and %s) in the same file (%d) with the same idx (%d) within the file",
              ra->nodeName, rb->nodeName, ra->nodeFile, ra->nodeDef->second);
    winner = ra;
  }
  eqNode<D>* loser = winner == ra ? rb : ra;
  unionUndo<D> undo{loser, loser->nodeRep};
  loser->nodeRep = winner;
  return {winner, undo};
}

template <class D>
std::optional<std::pair<D*, int>> Merger::findReplacement(eqTable<D>& eq, int fidx, const std::string& name) {
  eqNode<D>** found = eq.find({fidx, name});
  if (!found || (*found)->nodeRep == *found) return std::nullopt;
  eqNode<D>* r = find(*found);
  return std::make_pair(r->nodeData, r->nodeFile);
}

}  // namespace Mergezop
