#include "driver/main.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "passes/check.h"
#include "frontend/cabs2zop.h"
#include "errormsg.h"
#include "errormsg_parse.h"
#include "passes/partial/partial.h"
#include "passes/simplify.h"
#include "passes/tav/internal.h"
#include "passes/tav/tav.h"
#include "frontend/clexer.h"
#include "driver/frontend.h"
#include "passes/mergezop.h"
#include "stats.h"
#include "zop/cfginfo.h"
#include "zop/globals.h"
#include "zop/init.h"
#include "zop/print.h"
#include "zop/state.h"
#include "zop/stmtwalk.h"
#include "driver/zoputil.h"

namespace Main {

Options opts;
Zop::feature makeCFGFeature;
std::vector<Zop::feature*> features;

namespace {

using Zopoptions::entry;
using UnitFn = std::function<void()>;
using StrFn = std::function<void(const std::string&)>;

// Where the segmentation-fault handler writes: the log's descriptor, kept
// up to date outside the handler, since the handler may not touch stdio.
volatile sig_atomic_t segvFd = 2;

// A run that ends before cleanup has not written its outputs completely.
void closeOutputs() {
  if (opts.outFile) {
    Zoputil::failOutput(opts.outFile->ofchan);
    opts.outFile.reset();
  }
  if (opts.mergedFile) {
    Zoputil::failOutput(opts.mergedFile->ofchan);
    opts.mergedFile.reset();
  }
}

entry blank() { return {"", UnitFn([] {}), ""}; }

// gcc's nested functions come out of elaboration as nested definitions. A
// definition does nothing where it stands, so the enclosing function's graph
// passes over it as over an empty statement, and the nested function gets a
// graph of its own, its numbers following the enclosing one's. A nested cps
// function (a spawned statement's, or one the programmer marked) is the
// thread translation's, whose constructs the graph does not take: it stays
// where it is and the graph refuses it.
void makeCFGOfFunction(Zop::fundec* top) {
  std::vector<Zop::fundec*> todo{top};
  while (!todo.empty()) {
    Zop::fundec* fd = todo.back();
    todo.pop_back();
    Zop::prepareCFG(fd);
    std::vector<Zop::stmt*> nested;
    Zop::forEachStmt({fd->sbody}, [&nested](Zop::stmt* s) {
      auto tf = Zop::dyn_cast<Zop::TavFun>(s->skind);
      if (!tf) return true;
      if (!Tav::isCpsType(tf->fd->sfunvar->vtype)) nested.push_back(s);
      return false;
    });
    std::vector<const Zop::stmtkind*> kinds;
    for (Zop::stmt* s : nested) {
      kinds.push_back(s->skind);
      s->skind = Zop::mk<Zop::Instr>();
    }
    auto restore = [&] {
      for (std::size_t i = 0; i < nested.size(); ++i) nested[i]->skind = kinds[i];
    };
    try {
      Zop::computeCFGInfo(fd, true);
    } catch (...) {
      restore();
      throw;
    }
    restore();
    // The first nested function is done next, before the later ones.
    for (auto it = kinds.rbegin(); it != kinds.rend(); ++it) todo.push_back(Zop::cast<Zop::TavFun>(*it)->fd);
  }
}

// An output is complete once printed: it is finished (moved into place) at
// once, and a write that failed (a full disk) ends the run instead of leaving
// a truncated file behind a success.
void finishFile(std::optional<outfile>& file, const char* what) {
  if (!file) return;
  outfile o = *file;
  file.reset();
  if (!Zoputil::finishOutput(o.ofchan)) {
    Errormsg::error("Cannot write %s file %s: %s", std::string(what), o.ofname, std::string(std::strerror(errno)));
    Errormsg::exitProcess(2);
  }
}

}  // namespace

void init() {
  opts = {};
  segvFd = 2;
  makeCFGFeature = Zop::feature{};
  makeCFGFeature.ft_enabled = &Partial::opts.doMakeCFG;
  makeCFGFeature.ft_name = "makeCFG";
  makeCFGFeature.ft_description = "make the program look more like a CFG";
  makeCFGFeature.ft_run = [](Zop::file* f) {
    Partial::calls_end_basic_blocks(f);
    Partial::globally_unique_vids(f);
    // Statement numbers continue from one function to the next, so they
    // are unique in the whole file.
    Zop::iterGlobals(f, [](const Zop::global* g) {
      if (auto gf = Zop::dyn_cast<Zop::GFun>(g)) makeCFGOfFunction(gf->fd);
    });
  };
  makeCFGFeature.ft_postcheck = true;
  features = {&Simplify::feature, &makeCFGFeature, &Tav::feature};
  // However the run ends, what was written to the output files reaches them.
  Errormsg::addExitHook(closeOutputs);
}

void openFile(const std::string& what, const std::function<void(const outfile&)>& store, const std::string& name) {
  Zopoptions::openFile(what, store, name);
}

std::vector<entry> optionTable() {
  std::vector<entry> table = Zopoptions::options;
  table.push_back({"--out", StrFn([](const std::string& n) {
                     openFile("output", [](const outfile& o) {
                       if (opts.outFile) Zoputil::failOutput(opts.outFile->ofchan);
                       opts.outFile = o;
                     }, n);
                   }),
                   " the name of the output ZOP file.\n\t\t\t\tThe zoply script sets this for you."});
  table.push_back({"--mergedout", StrFn([](const std::string& n) {
                     openFile("merged output", [](const outfile& o) {
                       if (opts.mergedFile) Zoputil::failOutput(opts.mergedFile->ofchan);
                       opts.mergedFile = o;
                     }, n);
                   }),
                   " specify the name of the merged file"});
  table.insert(table.end(), Frontend::args.begin(), Frontend::args.end());
  table.push_back({"", UnitFn([] {}), " \n\t\tZOP Features"});
  for (Zop::feature* f : features) {
    table.push_back(blank());
    if (*f->ft_enabled)
      table.push_back({"--dont" + f->ft_name, Zop::optClear{f->ft_enabled}, " Disable " + f->ft_description});
    else
      table.push_back({"--do" + f->ft_name, Zop::optSet{f->ft_enabled}, " Enable " + f->ft_description});
    table.insert(table.end(), f->ft_options.begin(), f->ft_options.end());
  }
  table.push_back(blank());
  return table;
}

void theMain(const std::string& progName, const std::vector<std::string>& args) {
  Zop::opts.print_ZOP_Input = true;
  std::vector<entry> table = Zopoptions::complete(optionTable());
  // Every timed phase from here on is recorded.
  Stats::reset(true);
  Zopoptions::noteInputs(table, args);
  Zopoptions::parseCommandLine(table, progName, args, Zopoptions::recordFile, usageLine);
  segvFd = fileno(Errormsg::opts.logChannel);
  Zop::initZOP();

  std::vector<Zop::file*> files;
  for (const std::string& name : Zopoptions::state.fileNames) {
    files.push_back(parseOneFile(name));
    // An input that did not elaborate stops the run here, before the next
    // input is read or anything is merged.
    if (Errormsg::state.hadErrors) {
      Errormsg::error("Cabs2zop had some errors");
      Errormsg::s();
    }
  }

  Zop::file* one = nullptr;
  if (files.empty()) {
    Errormsg::error("No arguments for ZOP");
    Errormsg::s();
  } else if (files.size() == 1) {
    one = files.front();
  } else {
    one = Stats::time("merge", [&] { return Mergezop::merge(files, "stdout"); });
    if (Errormsg::state.hadErrors) {
      Errormsg::error("There were errors during merging");
      Errormsg::s();
    }
    if (opts.mergedFile) {
      bool saved = Zop::opts.print_ZOP_Input;
      Zop::opts.print_ZOP_Input = true;
      Stats::time("printMerged",
                  [&] { Zop::dumpFile(*Zop::currentPrinter, opts.mergedFile->ofchan, opts.mergedFile->ofname, one); });
      Zop::opts.print_ZOP_Input = saved;
      finishFile(opts.mergedFile, "merged output");
    }
  }
  if (Errormsg::state.hadErrors) {
    Errormsg::error("Cabs2zop had some errors");
    Errormsg::s();
  }
  processOneFile(one);
}

Zop::file* parseOneFile(const std::string& name) {
  auto elaborate = Frontend::parse_helper(name);
  return elaborate().second;
}

// The checker's flags for a file that elaboration made.
std::vector<Check::checkFlag> elaboratedFileFlags() {
  Check::checkFlag fl;
  fl.UncollapsedCallCasts = !Cabs2zop::elabOpts.doCollapseCallCast;
  return {fl};
}

void processOneFile(Zop::file* f) {
  if (Zoputil::opts.doCheck) {
    Errormsg::log("First ZOP check\n");
    if (!Check::checkFile(elaboratedFileFlags(), f) && Zoputil::opts.strictCheck)
      Errormsg::bug(
          "ZOP's internal data structures are inconsistent "
          "(see the warnings above).  This may be a bug "
          "in ZOP.\n");
  }
  for (Zop::feature* ft : features) {
    if (!*ft->ft_enabled) continue;
    if (Errormsg::opts.verboseFlag) Errormsg::log("Running ZOP feature %s (%s)\n", ft->ft_name, ft->ft_description);
    Stats::time(ft->ft_name, [&] { ft->ft_run(f); });
    if (Zoputil::opts.doCheck && ft->ft_postcheck) {
      Errormsg::log("ZOP check after %s\n", ft->ft_name);
      if (!Check::checkFile(elaboratedFileFlags(), f) && Zoputil::opts.strictCheck)
        Errormsg::error(
            "Feature \"%s\" left ZOP's internal data "
            "structures in an inconsistent state. "
            "(See the warnings above)",
            ft->ft_name);
    }
  }
  if (opts.outFile) {
    Stats::time("printZOP", [&] { Zop::dumpFile(*Zop::currentPrinter, opts.outFile->ofchan, opts.outFile->ofname, f); });
    // Printed whole, the output stays even when the run then ends with an
    // error (a failed check under --strictcheck).
    finishFile(opts.outFile, "output");
  }
  if (Errormsg::state.hadErrors) {
    Errormsg::error("Error while processing file; see above for details.");
    Errormsg::s();
  }
}

void cleanup() {
  if (Errormsg::opts.verboseFlag || Zoputil::opts.printStats) Stats::print(stderr, "Timings:\n");
  if (Errormsg::opts.logChannel != stderr) {
    std::fclose(Errormsg::opts.logChannel);
    Errormsg::opts.logChannel = stderr;
  }
  // The output files must be complete: a failed write (a full disk) is
  // reported, not ignored.
  finishFile(opts.outFile, "output");
  finishFile(opts.mergedFile, "merged output");
  Frontend::finishPrototypes();
}

// --- Segmentation faults ---------------------------------------------------------

namespace {

void writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void writeStr(int fd, const char* s) { writeAll(fd, s, std::strlen(s)); }

// The handler's own stack: a stack overflow leaves no room on the normal one.
alignas(16) char altStack[1 << 16];

}  // namespace

void handleSEGV(int sig) {
  int fd = segvFd;
  const Zop::location loc = Zop::currentLoc;
  if (loc == Zop::unknownLoc) {
    writeStr(fd, "**** Segmentation fault (possibly a stack overflow)\n");
  } else {
    writeStr(fd, "**** Segmentation fault (possibly a stack overflow) while processing ");
    writeAll(fd, loc.file.data(), loc.file.size());
    char num[16];
    int i = sizeof num;
    unsigned v = loc.line < 0 ? static_cast<unsigned>(-(long long)loc.line) : static_cast<unsigned>(loc.line);
    do {
      num[--i] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    if (loc.line < 0) num[--i] = '-';
    writeStr(fd, ":");
    writeAll(fd, num + i, sizeof num - static_cast<std::size_t>(i));
    writeStr(fd, "\n");
  }
  Zoputil::failOutputsInSignal();
  ::_exit(sig);
}

void installSEGVHandler() {
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  ss.ss_flags = 0;
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_handler = handleSEGV;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK;
  ::sigaction(SIGSEGV, &sa, nullptr);
}

// --- Ending the run ------------------------------------------------------------------

void run(int argc, char** argv) {
  installSEGVHandler();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string progName = argc > 0 ? argv[0] : "zoply";
  try {
    theMain(progName, args);
  } catch (const Frontend::CabsOnly&) {
    // The "--cabsonly" output is written: a normal end.
  } catch (...) {
    std::fflush(stdout);
    std::fprintf(stderr, "Fatal error: exception %s\n", Errormsg::exceptionText(std::current_exception()).c_str());
    Errormsg::exitProcess(2);
  }
  cleanup();
  Errormsg::exitProcess(0);
}

}  // namespace Main
