#pragma once
// Interned names: identifiers (variables, fields, struct, union and enum
// tags, labels, typedef names) held once for the whole run and referred to
// by a pointer. Equal names are the same pointer, so comparing and hashing a
// name costs one word however long it is, and a name in a node takes a
// pointer's room, not a whole string's.
//
// A name reads like the string it holds: it converts to `const
// std::string&` and to `std::string_view`, and offers the string's reading
// members. Making one from a text interns it (one hash look-up); the lexer
// makes each identifier once per token and the tree keeps the result, so
// the rest of the run never hashes a name's text again.
//
// Order (`<`) is the texts' order, so sorted output does not depend on the
// order in which names were first met.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Util {

class Name {
 public:
  // The interned record: the text, its hash and its number (names are
  // numbered from 1 in the order they were first interned).
  struct Record {
    std::string text;
    std::size_t hash;
    uint32_t number;
  };

  // The empty name.
  Name() = default;
  Name(std::string_view text) : rec_(intern(text)) {}
  Name(const char* text) : Name(std::string_view(text)) {}
  Name(const std::string& text) : Name(std::string_view(text)) {}

  // The name numbered n (from `number()`); 0 is the empty name.
  static Name byNumber(uint32_t n);
  // The record, and back: a plain pointer for places that hold raw memory
  // (the parser's semantic values). Null is the empty name.
  const Record* record() const { return rec_; }
  static Name ofRecord(const Record* r) { return Name(r); }

  const std::string& str() const { return rec_ ? rec_->text : emptyText(); }
  std::string_view view() const { return str(); }
  operator const std::string&() const { return str(); }
  operator std::string_view() const { return str(); }

  bool empty() const { return rec_ == nullptr; }
  std::size_t size() const { return str().size(); }
  std::size_t length() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }
  const char* data() const { return str().data(); }
  char operator[](std::size_t i) const { return str()[i]; }
  std::string::const_iterator begin() const { return str().begin(); }
  std::string::const_iterator end() const { return str().end(); }
  bool starts_with(std::string_view p) const { return view().starts_with(p); }
  bool ends_with(std::string_view p) const { return view().ends_with(p); }
  std::string substr(std::size_t pos, std::size_t n = std::string::npos) const { return str().substr(pos, n); }
  std::size_t find(std::string_view s, std::size_t pos = 0) const { return view().find(s, pos); }
  std::size_t find(char c, std::size_t pos = 0) const { return view().find(c, pos); }
  std::size_t rfind(char c, std::size_t pos = std::string::npos) const { return view().rfind(c, pos); }
  int compare(std::string_view s) const { return view().compare(s); }

  uint32_t number() const { return rec_ ? rec_->number : 0; }
  // A hash of the name itself (its identity), not of its text.
  std::size_t hash() const { return std::hash<const void*>()(rec_); }

  friend bool operator==(const Name& a, const Name& b) { return a.rec_ == b.rec_; }
  friend bool operator==(const Name& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const Name& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const Name& a, const char* b) { return a.view() == b; }
  friend bool operator<(const Name& a, const Name& b) { return a.rec_ != b.rec_ && a.view() < b.view(); }

  friend std::string operator+(const Name& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const std::string& a, const Name& b) { return a + b.str(); }
  friend std::string operator+(const Name& a, const char* b) { return a.str() + b; }
  friend std::string operator+(const char* a, const Name& b) { return a + b.str(); }
  friend std::string operator+(const Name& a, char b) { return a.str() + b; }
  friend std::string operator+(const Name& a, const Name& b) { return a.str() + b.str(); }
  friend std::string operator+(std::string&& a, const Name& b) { return std::move(a) + b.str(); }

  // How many names have been interned so far (the highest number).
  static uint32_t count();

 private:
  static const Record* intern(std::string_view text);
  static const std::string& emptyText();
  explicit Name(const Record* r) : rec_(r) {}
  const Record* rec_ = nullptr;  // null for the empty name
};

}  // namespace Util

template <>
struct std::hash<Util::Name> {
  std::size_t operator()(const Util::Name& n) const noexcept { return n.hash(); }
};
