#pragma once
// Control-flow graphs of function bodies as they come out of elaboration,
// with switches, breaks, continues, loops and the thread statements still in
// place (no lowering needed), and their output in the dot language.
//
//   Cfg::clearCFGinfo(fd);                 // a graph is built over cleared
//   Cfg::cfgFun(fd);                       // statements only
//   Cfg::printCfgFilename("cfg/f.dot", fd);
//
// Statements are numbered from one counter that runs for the whole run
// (the first statement numbered gets 1); only clearFileCFG resets it. A
// nested cps function (TavFun) gets its own graph, numbered right after
// the statement that holds it, and its own sstmts.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pretty.h"
#include "zop/cfginfo.h"
#include "zop/core.h"

namespace Cfg {

// What a run changes as it goes: the statement counter numbers across
// functions and rebuilds, so it lives for the run, not for one graph.
struct State {
  int cfgNodeCounter = 0;
};
extern State state;

// The counter moved on by n, and the distance from a to b, in the
// counter's own arithmetic: it wraps around (the marking of a long
// function advances it by about the cube of its length, past the largest
// int from about 250 statements on), which plain int arithmetic would make
// undefined.
inline int counterPlus(int a, long n) {
  return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(n));
}
inline long counterDistance(int a, int b) {
  return static_cast<long>(static_cast<int>(static_cast<unsigned>(b) - static_cast<unsigned>(a)));
}

// Numbers and links the statements of f (and of its nested cps functions)
// and fills smaxsid and sstmts. The statements must have empty successor
// lists: building over a graph that was not cleared is an internal error
// followed by the failure "CFG bug".
void cfgFun(Zop::fundec* f);
// sid -1 and no successors or predecessors for every statement of f,
// nested cps functions included.
void clearCFGinfo(Zop::fundec* f);

void computeFileCFG(Zop::file* fl);
void clearFileCFG(Zop::file* fl);
// The sstmts of every function definition, the last function's first.
std::vector<Zop::stmt*> allStmts(Zop::file* fl);

// Applies g to every statement of the body, a statement before those nested
// in it, entering nested cps functions.
void forallStmts(const std::function<void(Zop::stmt*)>& g, Zop::fundec* f);

// The statements of the block with a case, case-range or default label (not
// looking into nested switches), and the statements whose address is taken
// (the same search computeCFGInfo makes); both the one found last first.
std::vector<Zop::stmt*> findCaseLabeledStmts(Zop::block* b);
using Zop::findAddrOfLabelStmts;

// The graph of f in the dot language.
void printCfgChannel(std::FILE* out, Zop::fundec* f);
// The same into the named file (created or truncated). A file that cannot
// be written is an error and aborts the run (Errormsg::Error).
void printCfgFilename(const std::string& name, Zop::fundec* f);

Pretty::doc d_cfgnodename(const Zop::stmt* s);
Pretty::doc d_cfgnodelabel(const Zop::stmt* s);
Pretty::doc d_cfgedge(const Zop::stmt* from, const Zop::stmt* to);
Pretty::doc d_cfgnode(const Zop::stmt* s);

// Resets the counter.
void init();

}  // namespace Cfg
