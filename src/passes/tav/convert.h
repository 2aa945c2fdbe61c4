#pragma once
// The cps converter (convert.cpp), declared here so that its builders can be
// tested one by one.

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "passes/tav/internal.h"

namespace Tav {

// Sets v's address-taken flag and answers its address.
const Zop::exp* addr_of(Zop::varinfo* v);
// All elements but the last, and the last.
std::pair<std::vector<Zop::varinfo*>, Zop::varinfo*> cut_last(const std::vector<Zop::varinfo*>& l);
// e without a cast that only adds the cps mark (elaboration writes one in
// a return when the mark stands on the return type).
const Zop::exp* withoutCpsCast(const Zop::exp* e);
// A function whose calls receive the current continuation first.
bool needsCont(const Zop::varinfo* v);

class cpsConverter : public enclosingFunction {
 public:
  explicit cpsConverter(Zop::file* f);

  Zop::visitAction<Zop::stmt*> vstmt(Zop::stmt* s) override;
  Zop::visitAction<Zop::instrList> vinst(const Zop::instr* i) override;
  Zop::visitAction<Zop::globalList> vglob(const Zop::global* g) override;
  // Expressions hold neither statements nor instructions: nothing in them
  // is converted.
  Zop::visitAction<const Zop::exp*> vexpr(const Zop::exp*) override { return Zop::SkipChildren; }

  // The frame struct N_arglist and the push function N_push for the
  // arguments; g is the pushed function, or none (then the push function
  // takes the function to push as its last but one formal).
  std::pair<Zop::fundec*, Zop::compinfo*> make_arglist(const std::string& n, Zop::varinfo* g,
                                                       std::vector<Zop::funarg> args);
  // `patched`: the variable the call before this one in the chain stores
  // its result into, which the run-time writes into the last field of this
  // call's frame when that call returns.
  std::vector<const Zop::instr*> convert_instr(const Zop::instr* i, bool spawned, Zop::varinfo* patched = nullptr);
  Zop::stmt* do_convert(const Zop::exp* e);
  // The cps functions converted so far, in file order.
  const std::vector<Zop::fundec*>& converted() const { return converted_; }

  // Instance state, as the stage describes it.
  std::vector<Zop::stmt*> stack;  // the chain being collected, in the order met
  std::vector<const Zop::global*> anon_arglist;
  // Each cps function seen, with its frame struct and the read of its push
  // function; only looked up (a file holds thousands of cps functions once
  // the marking has cut them, and each call and definition asks).
  std::unordered_map<const Zop::varinfo*, Zop::compinfo*> struct_map;
  std::unordered_map<const Zop::varinfo*, const Zop::exp*> newarglist_map;
  Zop::varinfo* current_continuation = nullptr;
  bool cps_function = false;

 private:
  const Zop::typ* contPtr();
  std::vector<const Zop::instr*> debugInstrs(const std::string& t);
  std::string anonName();
  std::string freshName(std::set<std::string>& taken, const std::string& want);
  const Zop::exp* sizeAsInt(Zop::compinfo* ci);
  std::vector<const Zop::instr*> patch(Zop::varinfo* c, const Zop::exp* e, Zop::fundec* fd);
  const Zop::instr* spawn(Zop::varinfo* k, const Zop::exp* x);
  std::vector<const Zop::instr*> convert(const std::vector<Zop::stmt*>& stacked);
  bool is_last_var(Zop::varinfo* v);
  void checkNoLabelInChain(Zop::stmt* s);
  const Zop::typ* convertedType(const Zop::typ* old);
  std::vector<const Zop::global*> convertDecl(const Zop::GVarDecl* d);
  void convertDefinition(Zop::fundec* fd);
  bool isCpsDefinition(Zop::varinfo* v);

  Zop::file* file_;
  std::function<Zop::compinfo*()> contInfo_;
  std::function<const Zop::typ*()> functionType_;
  std::function<Zop::varinfo*()> alloc_, dealloc_, push_, primSpawn_;
  Zop::varinfo* printf_ = nullptr;
  const Zop::typ* contPtr_ = nullptr;
  int anonCounter_ = 0;
  // The names of the globals and tags when the conversion started, and
  // the names it made since; filled by gatherTakenNames at the first need.
  std::set<std::string> takenNames_, takenTags_;
  bool takenGathered_ = false;
  std::vector<const Zop::global*> startGlobals_;
  void gatherTakenNames();
  std::set<int> needContDone_;
  std::vector<Zop::fundec*> converted_;  // vids of the tav_need_cont functions given "c"
};

}  // namespace Tav
