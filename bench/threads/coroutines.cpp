// The same three measures with C++20 coroutines under a small scheduler: a
// FIFO ready queue of coroutine handles run one after the other, a yield that
// puts the running coroutine at the end of the queue, a spawn that queues a
// new coroutine, and a condition variable that keeps its waiters in arrival
// order.  The workloads are those of yield.c, spawn.c and suspended.c: two
// coroutines handing over to each other N times each, N coroutines spawned
// (all before the first runs) that end at once, and N coroutines waiting on
// one condition variable while the one spawned last measures the resident
// memory (the queue's own blocks count there, as the run queue's links do in
// the translated threads' blocks).  Frames come from the default operator
// new, as a coroutine's do.  Times are processor time, as with the
// translated programs.
#include <coroutine>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <exception>
#include <string_view>
#include <unistd.h>

namespace {

// A coroutine that starts suspended, is run by the scheduler and frees its
// own frame when it ends.
struct task {
  struct promise_type {
    task get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  std::coroutine_handle<promise_type> handle;
};

std::deque<std::coroutine_handle<>> ready;

void spawn(task t) {
  ready.push_back(t.handle);
}

void run() {
  while (!ready.empty()) {
    std::coroutine_handle<> h = ready.front();
    ready.pop_front();
    h.resume();
  }
}

struct yield_awaiter {
  bool await_ready() noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) { ready.push_back(h); }
  void await_resume() noexcept {}
};

yield_awaiter yield() {
  return {};
}

// Waiters are linked through their awaiters, which live in the waiting
// coroutines' frames.
struct condvar {
  struct awaiter {
    condvar *cv;
    std::coroutine_handle<> handle;
    awaiter *next = nullptr;
    bool await_ready() noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      handle = h;
      if (cv->tail)
        cv->tail->next = this;
      else
        cv->head = this;
      cv->tail = this;
    }
    void await_resume() noexcept {}
  };
  awaiter *head = nullptr, *tail = nullptr;
  awaiter wait() { return {this, {}}; }
  void broadcast() {
    for (awaiter *w = head; w;) {
      awaiter *next = w->next;
      ready.push_back(w->handle);
      w = next;
    }
    head = tail = nullptr;
  }
};

long n, done, woken;
long rss_before;
condvar cv;

long rss_bytes() {
  long pages = 0, resident = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

double since(timespec t0) {
  timespec t1;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
  return (t1.tv_sec - t0.tv_sec) * 1e9 + (t1.tv_nsec - t0.tv_nsec);
}

task spin(long count) {
  for (long i = 0; i < count; i++)
    co_await yield();
}

task child(int id) {
  done += id >= 0;
  co_return;
}

task sleeper(int id) {
  co_await cv.wait();
  woken += id >= 0;
}

task measure() {
  long used = rss_bytes() - rss_before;
  std::printf("coroutine suspended %ld threads: %.1f MB, %.1f bytes per thread\n", n, used / 1e6,
              (double)used / n);
  cv.broadcast();
  co_return;
}

} // namespace

// One measure per process, as with the translated programs, so that the
// memory of one does not serve the next: coroutines yield|spawn|suspended [N].
int main(int argc, char **argv) {
  const char *what = argc > 1 ? argv[1] : "";
  n = argc > 2 ? std::atol(argv[2]) : 0;
  timespec t0;
  if (std::string_view(what) == "yield") {
    n = n ? n : 10000000;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
    spawn(spin(n));
    spawn(spin(n));
    run();
    std::printf("coroutine yield %.1f ns\n", since(t0) / (2.0 * n));
  } else if (std::string_view(what) == "spawn") {
    n = n ? n : 1000000;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
    for (long i = 0; i < n; i++)
      spawn(child((int)i));
    run();
    std::printf("coroutine spawn %.1f ns\n", since(t0) / n);
    if (done != n)
      std::printf("coroutine spawn: only %ld of %ld threads ran\n", done, n);
  } else if (std::string_view(what) == "suspended") {
    n = n ? n : 1000000;
    rss_before = rss_bytes();
    for (long i = 0; i < n; i++)
      spawn(sleeper((int)i));
    spawn(measure());
    run();
    if (woken != n)
      std::printf("coroutine suspended: only %ld of %ld threads woke\n", woken, n);
  } else {
    std::fprintf(stderr, "usage: coroutines yield|spawn|suspended [N]\n");
    return 2;
  }
  return 0;
}
