// Fuzz target: each input is a C file that goes through the front end alone
// ("--cabsonly") and then through the whole road to the output file (parse,
// elaboration, check, output) without the thread translation. Whatever the
// input, zoply must end with a message and a status, never a signal, a
// sanitizer report or a hang; what a run made is released after it, so the
// process does not grow from input to input. Built by scripts/fuzz (clang,
// libFuzzer).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "errormsg.h"
#include "errormsg_parse.h"
#include "driver/frontend.h"
#include "driver/initall.h"
#include "driver/main.h"

namespace {

std::string scratchDir() {
  const char* t = std::getenv("TMPDIR");
  std::string base = t && *t ? t : "/tmp";
  std::string tmpl = base + "/zoply-fuzz-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) std::abort();
  return buf.data();
}

// One run of the driver on the arguments, as the executable's Main::run
// does it (the exit hooks close the files of a failed run too), but ending
// by exception instead of by exit.
void runOnce(const std::vector<std::string>& args) {
  initAll();
  Errormsg::opts.throwOnExit = true;
  try {
    try {
      Main::theMain("zoply", args);
    } catch (const Frontend::CabsOnly&) {
    } catch (const Errormsg::ExitRequest&) {
      throw;
    } catch (...) {
      // A failure the driver reports and ends the run with; what matters
      // here is that it is one.
      Errormsg::exitProcess(2);
    }
    Main::cleanup();
    Errormsg::exitProcess(0);
  } catch (const Errormsg::ExitRequest&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = scratchDir();
  const std::string in = dir + "/input.c";
  const std::string out = dir + "/output.c";
  std::FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  runOnce({"--cabsonly", out, in});
  releaseRun();
  runOnce({"--donttav", "--check", "--out", out, in});
  releaseRun();
  return 0;
}
