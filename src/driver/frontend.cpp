#include "driver/frontend.h"

#include <cerrno>
#include <cstring>
#include <vector>
#include <system_error>

#include "cparser.hpp"
#include "errormsg.h"
#include "errormsg_parse.h"
#include "frontend/cabs2zop.h"
#include "frontend/clexer.h"
#include "frontend/cparser.h"
#include "frontend/cprint.h"
#include "frontend/patch.h"
#include "frontend/whitetrack.h"
#include "driver/main.h"
#include "pretty.h"
#include "scoped.h"
#include "stats.h"
#include "trace.h"
#include "driver/zopoptions.h"
#include "driver/zoputil.h"

namespace Frontend {

Options opts;
State state;

namespace {
// The prototypes of every input, in one file finished at the end of the run.
std::FILE* protoOut = nullptr;
const char* const protoName = "plimb.proto.h";
}  // namespace
std::vector<Zop::optionEntry> args;

void init() {
  opts = {};
  state = {};
  protoOut = nullptr;
  args = {
      {"--cabsonly", std::function<void(const std::string&)>(set_output), "<fname> CABS output file name"},
      {"--printComments", Zop::optSet{&Cprint::opts.printComments},
       " print cabs tree structure in comments in cabs output"},
      {"--patchFile", std::function<void(const std::string&)>([](const std::string& n) { opts.patchFilePath = n; }),
       "<fname> name the file containing patching transformations"},
      {"--printPatched", Zop::optSet{&opts.writePatched}, " print patched CABS files after patching, to *.patched"},
      {"--printProtos", Zop::optSet{&opts.writePrototypes}, " print prototypes to plimb.proto.h after parsing"},
      {"--printNotice", Zop::optSet{&opts.writeNotice}, " include a comment saying printed by the front end"},
  };
  // However the run ends, what was written to the "--cabsonly" file reaches it.
  Errormsg::addExitHook(close_output);
}

namespace {

std::FILE* createOrFail(const std::string& what, const std::string& name) {
  try {
    return Zoputil::openOutput(what, name);
  } catch (const Zoputil::OpenError& e) {
    Errormsg::error("%s", std::string(e.what()));
    Errormsg::s();
  }
}

// The name given to "--cabsonly", for the report of a failed write.
std::string cabsOutName;

void closeOrFail(std::FILE* f, const std::string& name) {
  if (!Zoputil::finishOutput(f)) {
    Errormsg::error("Cannot write %s: %s", name, std::string(std::strerror(errno)));
    Errormsg::s();
  }
}

// Parsed nodes are made bottom-up, so a definition's node comes after all of
// its own, and every node of a later definition comes after it: once
// definition i is elaborated, the chunks before the one holding definition
// i-1 hold nothing anyone reads again.
std::function<void(std::size_t)> dropParsed(const Cabs::file& p) {
  Nodes::Arena& a = Cabs::arena();
  std::vector<std::size_t> chunk;
  chunk.reserve(p.defs.size());
  for (const Cabs::definition* d : p.defs) {
    std::size_t c = a.chunkOf(d);
    if (c == a.chunkCount() || (!chunk.empty() && c < chunk.back())) c = chunk.empty() ? 0 : chunk.back();
    chunk.push_back(c);
  }
  return [chunk = std::move(chunk)](std::size_t i) {
    if (i > 0) Cabs::arena().release(chunk[i - 1]);
  };
}

}  // namespace

std::function<elaborated()> parse_helper(const std::string& name) {
  Trace::trace("sm", Pretty::dprintf("parsing %s to Cabs\n", name));
  Cabs::file p = parse_to_cabs(name);
  return [name, p]() -> elaborated {
    Trace::trace("sm", Pretty::dprintf("converting %s from Cabs to ZOP\n", name));
    // The parsed file is dropped as it is elaborated, unless something reads
    // it afterwards: the prototypes are printed from it, and a patch's tree
    // is applied to every file.
    if (opts.writePrototypes || state.parsedPatch) {
      Zop::file* f = Stats::time("convert to ZOP", [&] { return Cabs2zop::convFile(p); });
      if (opts.writePrototypes) printPrototypes(p);
      return {p, f};
    }
    Zop::file* f = Stats::time("convert to ZOP", [&] { return Cabs2zop::convFile(p, dropParsed(p)); });
    Cabs::arena().releaseAll();
    return {Cabs::file{p.name, {}}, f};
  };
}

Cabs::file parse_to_cabs(const std::string& name) {
  if (!opts.patchFilePath.empty() && !state.parsedPatch) {
    state.parsedPatch = parse_to_cabs_inner(opts.patchFilePath);
    if (Errormsg::state.hadErrors) throw Errormsg::Failure("There were parsing errors in the patch file");
  }
  Cabs::file p = parse_to_cabs_inner(name);
  if (Errormsg::state.hadErrors) {
    Errormsg::error("There were parsing errors in %s", name);
    Errormsg::s();
  }
  if (state.parsedPatch) {
    // The "--cabsonly" channel is left alone while the patcher runs.
    struct Hold {
      std::FILE* saved = opts.cabsOutChannel;
      Hold() { opts.cabsOutChannel = nullptr; }
      ~Hold() { opts.cabsOutChannel = saved; }
    } hold;
    Trace::trace("patch", Pretty::dprintf("newpatching %s\n", name));
    p = Stats::time("newpatch", [&] { return Patch::applyPatch(*state.parsedPatch, p); });
    if (opts.writePatched) {
      std::string out = name + ".patched";
      Trace::trace("patch", Pretty::dprintf("printing patched version of %s to %s\n", name, out));
      std::FILE* f = createOrFail("patched", out);
      Cprint::printFile(f, p);
      closeOrFail(f, out);
    }
  }
  if (std::FILE* o = opts.cabsOutChannel) {
    Trace::trace("sm", Pretty::dprintf("writing the cabs output\n"));
    if (opts.writeNotice) std::fputs("/* Generated by Frontend */\n", o);
    Stats::time("printCABS", [&] { Cprint::printFile(o, p); });
    // The printed file must be complete: a failed write (a full disk) is
    // reported, not taken for a normal end.
    bool ok = true;
    if (opts.closeCabsOut) {
      ok = Zoputil::finishOutput(o);
      opts.closeCabsOut = false;
      if (Whitetrack::state.output == o) Whitetrack::state.output = stdout;
      opts.cabsOutChannel = nullptr;
    } else {
      ok = std::fflush(o) == 0 && !std::ferror(o);
    }
    if (!ok) {
      Errormsg::error("Cannot write %s: %s", cabsOutName.empty() ? std::string("the cabs output") : cabsOutName,
                      std::string(std::strerror(errno)));
      Errormsg::s();
    }
    throw CabsOnly();
  }
  if (Errormsg::state.hadErrors) throw Errormsg::SyntaxError();
  return p;
}

Cabs::file parse_to_cabs_inner(const std::string& name) {
  try {
    if (Errormsg::opts.verboseFlag) Errormsg::log("Frontend is parsing %s\n", name);
    std::fflush(Errormsg::opts.logChannel);
    Clexer::init(name);
    std::vector<const Cabs::definition*> defs = Stats::time("parse", [] { return Cparser::interpret(clexer); });
    Whitetrack::state.finalWhite = Clexer::state.white;
    Clexer::finish();
    return Cabs::file{name, std::move(defs)};
  } catch (const Errormsg::SyntaxError&) {
    Errormsg::log("Parsing error");
    Clexer::finish();
    close_output();
    throw ParseError("Parse error");
  } catch (const std::system_error& e) {
    Errormsg::log("Cannot open %s : %s\n", name, std::string(e.what()));
    Clexer::finish();
    close_output();
    throw ParseError("Cannot open " + name + ": " + e.what() + "\n");
  } catch (...) {
    Errormsg::log("Caught %s while parsing\n", Errormsg::exceptionText(std::current_exception()));
    Clexer::finish();
    throw;
  }
}

int clexer(YYSTYPE* lval, Cparser::Span* lloc) {
  Clexer::clear_white();
  Clexer::clear_lexeme();
  return Clexer::initial(lval, lloc);
}

void printPrototypes(const Cabs::file& f) {
  // Each input adds its own section: a file per run, not per input, so that
  // the prototypes of every input survive.
  if (!protoOut) protoOut = createOrFail("prototypes", protoName);
  std::FILE* out = protoOut;
  std::fprintf(out, "/* generated prototypes file, %d defs */\n", static_cast<int>(f.defs.size()));
  int count = 0;
  {
    Util::ScopedValue to(Whitetrack::state.output, out);
    for (const Cabs::definition* d : f.defs) {
      const auto* fd = Cabs::dyn_cast<Cabs::FUNDEF>(d);
      if (!fd || !fd->head.nm.decl || fd->head.nm.decl->kind != Cabs::decl_type::PROTO) continue;
      count++;
      std::fprintf(out, "\n/* %s from %s:%d */\n", fd->head.nm.name.c_str(), std::string(fd->loc.file).c_str(),
                   fd->loc.line);
      std::fflush(out);
      Cprint::print_single_name(fd->head);
      Whitetrack::print(";");
    }
  }
  std::fprintf(out, "\n/* wrote %d prototypes */\n", count);
  Errormsg::log("printed %d prototypes from %d defns to plimb.proto.h\n", count, static_cast<int>(f.defs.size()));
}

void finishPrototypes() {
  if (!protoOut) return;
  std::FILE* out = protoOut;
  protoOut = nullptr;
  // Called at the very end of the run, where nothing catches an abort.
  if (!Zoputil::finishOutput(out)) {
    Errormsg::error("Cannot write %s: %s", std::string(protoName), std::string(std::strerror(errno)));
    Errormsg::exitProcess(2);
  }
}

void set_output(const std::string& name) {
  close_output();
  std::FILE* f = nullptr;
  try {
    f = Zoputil::openOutput("cabs output", name);
  } catch (const Zoputil::OpenError& e) {
    std::fprintf(stderr, "Error while opening output: %s\n", e.what());
    Errormsg::exitProcess(1);
  }
  opts.cabsOutChannel = f;
  cabsOutName = name;
  Whitetrack::state.output = f;
  opts.closeCabsOut = true;
}

void close_output() {
  if (!opts.cabsOutChannel) return;
  if (opts.closeCabsOut) {
    // Closed before the printed file was finished: a run that failed.
    Zoputil::failOutput(opts.cabsOutChannel);
    // A closed channel is not kept: nothing may write to or flush it again
    // (the exit hook calls this a second time).
    if (Whitetrack::state.output == opts.cabsOutChannel) Whitetrack::state.output = stdout;
    opts.cabsOutChannel = nullptr;
  } else {
    std::fflush(opts.cabsOutChannel);
  }
  opts.closeCabsOut = false;
}

}  // namespace Frontend
