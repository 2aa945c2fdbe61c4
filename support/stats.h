#pragma once
// Timing statistics: the user processor time of the program's phases,
// charged to a tree of named timers that mirrors how phases nest, and the
// timing report with a line on memory use.

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace Stats {

struct timerNode {
  std::string name;
  double time = 0.0;
  int ncalls = 0;
  // Timers first started while this one was innermost, newest last (the
  // report lists them in this, their creation, order).
  std::vector<timerNode*> children;
};

// Declared for callers that test for it; nothing raises it.
struct NoPerfCount : std::exception {
  const char* what() const noexcept override { return "Stats.NoPerfCount"; }
};

// The root "TOTAL"; its time is the sum of its children's, set by print.
extern timerNode* top;
// Running timers, innermost last; never empty (top is at the bottom).
extern std::vector<timerNode*> current;
// Switches; `init()` puts back these start-up values.
struct Options {
  bool timingEnabled = false;
  bool countCalls = false;
};
extern Options opts;
// Duration measured by the last timethis.
extern double lastTime;

// Start-up state: a fresh root, timing and call counting off.
void init();

// Drops every timer under the root and turns timing on or off.
void reset(bool enable);

// User processor time of the process so far, in seconds.
double get_current_time();

namespace detail {
timerNode* enter(const std::string& name);
void leave(timerNode* t, std::vector<timerNode*> saved, double elapsed, int runs);
}  // namespace detail

// Runs f repeatedly until at least `limit` seconds have passed (once for a
// limit of 0) and charges the timer of `name` under the innermost running
// timer with the mean time of one run. An exception from f is charged the
// time so far and passes on unchanged.
template <class F>
decltype(auto) repeattime(double limit, const std::string& name, F&& f) {
  std::vector<timerNode*> saved = current;
  timerNode* t = detail::enter(name);
  double start = get_current_time();
  int runs = 1;
  for (;;) {
    try {
      if constexpr (std::is_void_v<decltype(f())>) {
        f();
        double e = get_current_time() - start;
        if (e < limit) {
          runs++;
          continue;
        }
        detail::leave(t, std::move(saved), e, runs);
        return;
      } else {
        decltype(auto) r = f();
        double e = get_current_time() - start;
        if (e < limit) {
          runs++;
          continue;
        }
        detail::leave(t, std::move(saved), e, runs);
        return r;
      }
    } catch (...) {
      detail::leave(t, saved, get_current_time() - start, runs);
      throw;
    }
  }
}

// Runs f under the timer `name` when timing is on, and plainly otherwise.
template <class F>
decltype(auto) time(const std::string& name, F&& f) {
  if (!opts.timingEnabled) return f();
  return repeattime(0.0, name, std::forward<F>(f));
}

// Runs f and stores its duration in lastTime, outside the tree; lastTime is
// left alone when f raises.
template <class F>
decltype(auto) timethis(F&& f) {
  double start = get_current_time();
  if constexpr (std::is_void_v<decltype(f())>) {
    f();
    lastTime = get_current_time() - start;
  } else {
    decltype(auto) r = f();
    lastTime = get_current_time() - start;
    return r;
  }
}

// Total seconds of every timer of that name, anywhere in the tree.
double lookupTime(const std::string& name);

// Writes the header, the timer tree, "Timing used" and the memory line. The
// channel is not flushed.
void print(std::FILE* out, const std::string& header);

}  // namespace Stats
