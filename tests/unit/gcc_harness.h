#pragma once
// Runs the system C compiler on a generated C file, for tests that compare
// what zoply computes (layouts, literal kinds, folded values) with what the
// compiler that builds zoply's output computes.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace GccHarness {

// The built-in machine model is gcc's own 32-bit x86 layout.
inline const char* kFlags32 = "-m32";
// The LP64 model below is the host's own x86-64 layout.
inline const char* kFlagsLP64 = "-m64";
inline const char* kLP64Machine =
    "underscore_name=false short=2,2 int=4,4 bool=1,1 long=8,8 long_long=8,8 pointer=8,8 float=4,4 "
    "double=8,8 long_double=16,16 void=1 fun=1,1 size_t=unsigned_long wchar_t=int alignof_enum=4 "
    "alignof_string=1 max_alignment=16 char_signed=true const_string_literals=true big_endian=false "
    "__thread_is_keyword=true __builtin_va_list=true";

// A directory of this test process, removed when the process ends.
inline std::string tempDir() {
  struct Dir {
    std::string path;
    pid_t owner = getpid();
    Dir() {
      char tmpl[] = "/tmp/zoply_gcc_XXXXXX";
      const char* d = mkdtemp(tmpl);
      path = d ? d : "";
    }
    ~Dir() {
      // A forked child (a death test) that exits must not take the
      // directory away from the process still using it.
      std::error_code ec;
      if (!path.empty() && getpid() == owner) std::filesystem::remove_all(path, ec);
    }
  };
  static Dir dir;
  return dir.path;
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Result {
  int status;
  std::string output;  // the program's standard output, or the compiler's messages
};

// Compiles `source` with `flags`; when `run` is set, runs the program too.
// status 0 means success; the output holds the program's standard output on
// success and the compiler's diagnostics on failure.
inline Result compile(const std::string& tag, const std::string& flags, const std::string& source, bool run) {
  std::string base = tempDir() + "/" + tag;
  {
    std::ofstream out(base + ".c");
    out << source;
  }
  std::string cmd = "gcc -std=gnu11 -w " + flags + (run ? " -o " + base + ".bin " : " -fsyntax-only ") +
                    base + ".c > " + base + ".log 2>&1";
  int rc = std::system(cmd.c_str());
  if (rc != 0) return {rc, slurp(base + ".log")};
  if (!run) return {0, ""};
  rc = std::system((base + ".bin > " + base + ".out 2>&1").c_str());
  return {rc, slurp(base + ".out")};
}

// Builds `source` with gcc -w and `flags` (no language standard forced) and
// runs the program: status is its exit status, -1 when it did not build and
// -2 when a signal ended it; output is what the program wrote on standard
// output and standard error, or the compiler's messages.
inline Result buildAndRun(const std::string& tag, const std::string& flags, const std::string& source) {
  std::string base = tempDir() + "/" + tag;
  {
    std::ofstream out(base + ".c");
    out << source;
  }
  std::string cmd = "gcc -w " + flags + " -o " + base + ".bin " + base + ".c > " + base + ".log 2>&1";
  if (std::system(cmd.c_str()) != 0) return {-1, slurp(base + ".log")};
  int run = std::system((base + ".bin > " + base + ".out 2>&1").c_str());
  return {WIFEXITED(run) ? WEXITSTATUS(run) : -2, slurp(base + ".out")};
}

// Whether gcc can build and run programs with these flags here (the 32-bit
// runtime comes with gcc-multilib, which scripts/setup installs).
inline bool available(const std::string& flags) {
  static std::string okFlags, badFlags;
  if (okFlags.find("[" + flags + "]") != std::string::npos) return true;
  if (badFlags.find("[" + flags + "]") != std::string::npos) return false;
  Result r = compile("probe" + std::to_string(okFlags.size() + badFlags.size()), flags,
                     "#include <stdio.h>\nint main(void){printf(\"ok\");return 0;}\n", true);
  bool ok = r.status == 0 && r.output == "ok";
  (ok ? okFlags : badFlags) += "[" + flags + "]";
  return ok;
}

}  // namespace GccHarness
