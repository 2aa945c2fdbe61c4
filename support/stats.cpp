#include "stats.h"

#include <sys/resource.h>
#include <sys/time.h>

#include <cassert>
#include <deque>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Stats {

timerNode* top = nullptr;
std::vector<timerNode*> current;
Options opts;
double lastTime = 0.0;

namespace {
// Timers are never freed: a timer dropped by reset may still be running
// and is charged when its call ends.
std::deque<timerNode>& storage() {
  static std::deque<timerNode> s;
  return s;
}

timerNode* newTimer(const std::string& name) {
  storage().push_back(timerNode{name, 0.0, 0, {}});
  return &storage().back();
}

double lookupIn(const timerNode* t, const std::string& name) {
  double sum = t->name == name ? t->time : 0.0;
  for (const timerNode* c : t->children) sum += lookupIn(c, name);
  return sum;
}

void prTree(std::FILE* out, const timerNode* t, int ind) {
  std::fprintf(out, "%s%-25s      %6.3f s", std::string(static_cast<size_t>(ind), ' ').c_str(), t->name.c_str(),
               t->time);
  if (t->ncalls <= 0)
    std::fputs("\n", out);
  else if (t->ncalls == 1)
    std::fputs("  (1 call)\n", out);
  else
    std::fprintf(out, "  (%d calls)\n", t->ncalls);
  for (const timerNode* c : t->children) prTree(out, c, ind + 2);
}

std::string printM(double bytes) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2fMB", bytes / 1000000.0);
  return buf;
}
}  // namespace

void init() {
  top = newTimer("TOTAL");
  current.assign(1, top);
  opts = {};
  lastTime = 0.0;
}

void reset(bool enable) {
  top->children.clear();
  opts.timingEnabled = enable;
}

double get_current_time() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_utime.tv_usec) / 1e6;
}

namespace detail {
timerNode* enter(const std::string& name) {
  assert(!current.empty() && "no running timer");
  timerNode* parent = current.back();
  timerNode* found = nullptr;
  // Newest first, so a name repeated under one parent (which cannot happen
  // through this function) would resolve to the latest.
  for (auto it = parent->children.rbegin(); it != parent->children.rend(); ++it)
    if ((*it)->name == name) {
      found = *it;
      break;
    }
  if (!found) {
    found = newTimer(name);
    parent->children.push_back(found);
  }
  current.push_back(found);
  return found;
}

void leave(timerNode* t, std::vector<timerNode*> saved, double elapsed, int runs) {
  if (opts.countCalls) t->ncalls++;
  t->time += elapsed / runs;
  current = std::move(saved);
}
}  // namespace detail

double lookupTime(const std::string& name) { return lookupIn(top, name); }

void print(std::FILE* out, const std::string& header) {
  double sum = 0.0;
  for (const timerNode* c : top->children) sum += c->time;
  top->time = sum;
  std::fputs(header.c_str(), out);
  prTree(out, top, 0);
  std::fputs("Timing used\n", out);

  // There is no collector here: "total" is what the allocator holds in use
  // now and "max" the peak resident size of the process; the collector's
  // own figures have no counterpart and stay zero.
  double inUse = 0.0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  struct mallinfo2 mi = mallinfo2();
  inUse = static_cast<double>(mi.uordblks) + static_cast<double>(mi.hblkhd);
#endif
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  double peak = static_cast<double>(ru.ru_maxrss) * 1024.0;  // kilobytes on Linux
  std::fprintf(out,
               "Memory statistics: total=%s, max=%s, minor=%s, major=%s, promoted=%s\n"
               "    minor collections=%d  major collections=%d compactions=%d\n",
               printM(inUse).c_str(), printM(peak).c_str(), printM(0).c_str(), printM(0).c_str(),
               printM(0).c_str(), 0, 0, 0);
}

}  // namespace Stats
