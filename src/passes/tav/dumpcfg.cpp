// Stage "Dumping Cfg": under "--dumpcfg", the control-flow graph of every
// function that is still cps goes to cfg/NAME.dot, for inspection.
//
// The directory and the files are made so that a planted entry cannot
// redirect the output: "cfg" must be a real directory (never a symlink or
// a file), and the dot files are opened relative to it without following
// symlinks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "errormsg.h"
#include "passes/cfg.h"
#include "passes/tav/internal.h"
#include "passes/tav/tav.h"

namespace Tav {

using namespace Zop;

namespace {

[[noreturn]] void refuse(const std::string& what, int err) {
  Errormsg::error("--dumpcfg: %s: %s", what, std::strerror(err));
  Errormsg::s();
}

// Opens "cfg" as a directory, creating it (0750) when it does not exist.
int openCfgDir() {
  if (mkdir("cfg", 0750) != 0) {
    int err = errno;
    if (err != EEXIST) refuse("cannot create the directory cfg", err);
    struct stat st;
    if (lstat("cfg", &st) != 0) refuse("cannot inspect cfg", errno);
    if (!S_ISDIR(st.st_mode)) {
      Errormsg::error("--dumpcfg: cfg exists and is not a directory (a symlink or a file is refused)");
      Errormsg::s();
    }
  }
  int dir = open("cfg", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) refuse("cannot open the directory cfg", errno);
  return dir;
}

class printCfg : public mynopZopVisitor {
 public:
  explicit printCfg(int dir) : dir_(dir) {}

  visitAction<fundec*> vfunc(fundec* fd) override {
    if (isCpsType(fd->sfunvar->vtype)) {
      Cfg::clearCFGinfo(fd);
      Cfg::cfgFun(fd);
      write(fd->sfunvar->vname + ".dot", fd);
    }
    return DoChildren;
  }

 private:
  void write(const std::string& name, fundec* fd) {
    std::string shown = "cfg/" + name;
    int fdo = openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fdo < 0) refuse("cannot write " + shown, errno);
    std::FILE* out = fdopen(fdo, "w");
    if (!out) {
      int err = errno;
      close(fdo);
      refuse("cannot write " + shown, err);
    }
    Cfg::printCfgChannel(out, fd);
    bool bad = std::ferror(out) != 0;
    if (std::fclose(out) != 0) bad = true;
    if (bad) refuse("error while writing " + shown, EIO);
  }

  int dir_;
};

}  // namespace

void stageDumpCfg(file* f) {
  if (!opts.dumpCfg) return;
  int dir = openCfgDir();
  struct Close {
    int d;
    ~Close() { close(d); }
  } closer{dir};
  printCfg p(dir);
  visitZopFileSameGlobals(p, f);
}

}  // namespace Tav
