#include "driver/zoputil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/zopoptions.h"
#include "errormsg_parse.h"

namespace Zoputil {

Options opts;

namespace {

struct Output {
  std::FILE* f;
  std::string temp;    // where it is written; empty when written in place
  std::string target;  // where finishing moves it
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
  if (close) std::fclose(o.f);
  if (!o.temp.empty()) ::unlink(o.temp.c_str());
}

[[noreturn]] void refuse(const std::string& what, const std::string& name, const std::string& reason) {
  throw OpenError("Cannot open " + what + " file " + name + ": " + reason);
}

std::string systemReason(int err) { return std::strerror(err); }

}  // namespace

void init() {
  opts = {};
  // However the run ends, an output it did not finish is not left half
  // written.
  outputs().clear();
  Errormsg::addExitHook(failOutputs);
}

std::FILE* openOutput(const std::string& what, const std::string& name, Writing w) {
  if (auto in = Zopoptions::namesInput(name)) refuse(what, name, "it is the input file " + *in);
  struct stat st {};
  bool exists = ::stat(name.c_str(), &st) == 0;
  if (w == Writing::Direct || (exists && !S_ISREG(st.st_mode))) {
    std::FILE* f = std::fopen(name.c_str(), "w");
    if (!f) refuse(what, name, systemReason(errno));
    if (w == Writing::Replace) outputs().push_back(Output{f, "", name});
    return f;
  }
  // Through a symbolic link the file it names is the one replaced.
  std::string target = name;
  if (exists) {
    if (char* real = ::realpath(name.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
    // The file could not be opened for writing in place: nor is it replaced.
    if (::access(target.c_str(), W_OK) != 0) refuse(what, name, systemReason(errno));
  }
  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = dir + "." + base + ".zoply-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) refuse(what, name, systemReason(errno));
  // The permissions an existing file has, else those a new one would get.
  mode_t mode = 0;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  (void)::fchmod(fd, mode);
  std::FILE* f = ::fdopen(fd, "w");
  if (!f) {
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    refuse(what, name, systemReason(err));
  }
  outputs().push_back(Output{f, temp, target});
  return f;
}

bool finishOutput(std::FILE* f) {
  bool found;
  Output o = take(f, found);
  if (!found) return std::fclose(f) == 0;
  bool failed = std::fflush(f) != 0 || std::ferror(f);
  int err = failed ? (errno ? errno : EIO) : 0;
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
  if (!o.temp.empty() && ::rename(o.temp.c_str(), o.target.c_str()) != 0) {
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
  for (const Output& o : outputs())
    if (!o.temp.empty()) ::unlink(o.temp.c_str());
}

}  // namespace Zoputil
