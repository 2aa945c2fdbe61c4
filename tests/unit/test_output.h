#pragma once
// What a piece of code writes, as a string: on a stdio stream (a memory
// stream handed to the code and closed after it), or on standard error.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace TestOutput {

template <class F>
std::string written(F&& f) {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  f(out);
  std::fclose(out);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

// A fixture's base for tests that read what the code wrote on standard
// error: stderrOf(f) runs f and answers what it wrote there.
struct StderrCapture {
  template <class F>
  static std::string stderrOf(F&& f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
  }
};

}  // namespace TestOutput
