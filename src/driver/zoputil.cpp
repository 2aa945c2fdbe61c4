#include "driver/zoputil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "errormsg_parse.h"

namespace Zoputil {

Options opts;

namespace {

struct Output {
  std::FILE* f;
  std::string name;
  int fd;
  OnFailure onFailure;
  bool regular;  // only a regular file is removed or emptied
};

// Unfinished outputs, in the order they were opened.
std::vector<Output>& outputs() {
  static std::vector<Output> o;
  return o;
}

Output take(std::FILE* f, bool& found) {
  auto& o = outputs();
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (it->f != f) continue;
    Output out = *it;
    o.erase(it);
    found = true;
    return out;
  }
  found = false;
  return {};
}

void fail(const Output& o, bool close) {
  if (o.regular && o.onFailure == OnFailure::Empty) (void)::ftruncate(o.fd, 0);
  // What stdio still buffers must not reach an emptied file: the descriptor
  // is closed before the stream, whose last flush then fails harmlessly.
  if (close) {
    if (o.regular) {
      ::close(o.fd);
      std::fclose(o.f);
    } else {
      std::fclose(o.f);
    }
  }
  if (o.regular && o.onFailure == OnFailure::Remove) ::unlink(o.name.c_str());
}

}  // namespace

void init() {
  opts = {};
  // However the run ends, an output it did not finish is not left half
  // written.
  outputs().clear();
  Errormsg::addExitHook(failOutputs);
}

std::FILE* openOutput(const std::string& name, OnFailure onFailure) {
  std::FILE* f = std::fopen(name.c_str(), "w");
  if (f) adoptOutput(f, name, onFailure);
  return f;
}

void adoptOutput(std::FILE* f, const std::string& name, OnFailure onFailure) {
  // Through a symbolic link the name is not the file: it is left alone.
  struct stat st {};
  bool regular = ::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode) && ::lstat(name.c_str(), &st) == 0 &&
                 S_ISREG(st.st_mode);
  outputs().push_back(Output{f, name, ::fileno(f), onFailure, regular});
}

bool finishOutput(std::FILE* f) {
  bool found;
  Output o = take(f, found);
  if (!found) return std::fclose(f) == 0;
  bool failed = std::fflush(f) != 0 || std::ferror(f);
  int err = errno;
  if (failed) {
    fail(o, true);
    errno = err;
    return false;
  }
  if (std::fclose(f) != 0) {
    err = errno;
    fail(o, false);
    errno = err;
    return false;
  }
  return true;
}

void failOutput(std::FILE* f) {
  bool found;
  Output o = take(f, found);
  if (found) fail(o, true);
}

void failOutputs() {
  while (!outputs().empty()) failOutput(outputs().back().f);
}

void failOutputsInSignal() {
  for (const Output& o : outputs()) fail(o, false);
}

}  // namespace Zoputil
