#pragma once
// The alpha-renaming table: makes names unique. A name reads as a prefix and
// an optional numeric suffix after "___"; the table remembers, per prefix,
// the suffixes in use and the largest suffix number so far. A fresh name
// takes one above that number, so freed numbers are never reused.
//
// Every change can be logged in an undo log and rolled back, which lets a
// caller open a scope, rename inside it and forget the scope's names after.

#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "errormsg.h"
#include "pretty.h"

namespace Alpha {

inline const std::string alphaSeparator = "___";
inline constexpr int alphaSeparatorLen = 3;
inline constexpr int maxSuffixLength = 9;
inline constexpr int maxSuffix = 999999999;

// One used suffix of a prefix: its text ("" for the bare name, else "___"
// and the digits) and the data the caller attached. Suffix lists are
// immutable and shared, newest first, so saving a cell's contents costs
// nothing.
namespace detail {
// Tables of texts that are looked up by views.
struct viewHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};
}  // namespace detail

template <class D>
struct UsedSuffix {
  std::string suffix;
  D data;
  const UsedSuffix* next;
  std::size_t length;  // of the list that starts here
};

template <class D>
std::size_t usedLength(const UsedSuffix<D>* u) {
  return u ? u->length : 0;
}

// The holders of each suffix in one version of a cell's list, oldest first.
// A cell's list only grows at the front and goes back to earlier versions
// when a scope is undone, so bringing the index to another version costs the
// nodes between the two: a long run of fresh names stays linear.
template <class D>
struct SuffixIndex {
  const UsedSuffix<D>* head = nullptr;
  std::unordered_map<std::string, std::vector<const UsedSuffix<D>*>, detail::viewHash, std::equal_to<>> holders;

  void drop(const UsedSuffix<D>* u) {
    auto it = holders.find(u->suffix);
    it->second.pop_back();
    if (it->second.empty()) holders.erase(it);
  }
  void moveTo(const UsedSuffix<D>* target) {
    const UsedSuffix<D>* a = head;
    const UsedSuffix<D>* b = target;
    std::vector<const UsedSuffix<D>*> added;
    while (usedLength(a) > usedLength(b)) drop(a), a = a->next;
    while (usedLength(b) > usedLength(a)) added.push_back(b), b = b->next;
    while (a != b) {
      drop(a), a = a->next;
      added.push_back(b), b = b->next;
    }
    for (auto it = added.rbegin(); it != added.rend(); ++it) holders[(*it)->suffix].push_back(*it);
    head = target;
  }
};

template <class D>
struct CellContents {
  int max = -1;                            // largest suffix number; -1: only bare names
  const UsedSuffix<D>* used = nullptr;     // newest first
};

// Shared by reference between the table and the undo log.
template <class D>
struct alphaTableCell {
  CellContents<D> contents;
  // Made once the list is long enough that scanning it would cost more.
  std::unique_ptr<SuffixIndex<D>> index = nullptr;
};

// Short lists are scanned; the index pays off above this length.
inline constexpr std::size_t indexedSuffixLength = 16;

// The newest holder of the suffix in the cell's current list, and how many
// holders it has.
template <class D>
std::pair<const UsedSuffix<D>*, std::size_t> suffixHolders(alphaTableCell<D>& cell, std::string_view suffix) {
  const UsedSuffix<D>* used = cell.contents.used;
  if (usedLength(used) <= indexedSuffixLength) {
    const UsedSuffix<D>* hit = nullptr;
    std::size_t hits = 0;
    for (const UsedSuffix<D>* u = used; u; u = u->next)
      if (u->suffix == suffix) {
        if (!hit) hit = u;
        hits++;
      }
    return {hit, hits};
  }
  if (!cell.index) cell.index = std::make_unique<SuffixIndex<D>>();
  if (cell.index->head != used) cell.index->moveTo(used);
  auto it = cell.index->holders.find(suffix);
  if (it == cell.index->holders.end()) return {nullptr, 0};
  return {it->second.back(), it->second.size()};
}

template <class D>
struct AlphaCellChanged {
  alphaTableCell<D>* cell;
  CellContents<D> previous;
};
struct AlphaPrefixAdded {
  std::string prefix;
};

template <class D>
struct alphaUndo {
  enum Kind { CellChanged, PrefixAdded } kind;
  AlphaCellChanged<D> changed;  // CellChanged
  AlphaPrefixAdded added;       // PrefixAdded
};

// An undo log in the order the changes were made (oldest first); undoing
// walks it from the back.
template <class D>
using undoLog = std::vector<alphaUndo<D>>;

template <class D>
class alphaTable {
 public:
  // Looked up by a view: a name's prefix is a part of it, and a look-up
  // needs no string of its own.
  alphaTableCell<D>* find(std::string_view prefix) const {
    auto it = index_.find(prefix);
    return it == index_.end() ? nullptr : it->second;
  }
  alphaTableCell<D>* add(std::string_view prefix, CellContents<D> contents) {
    cells_.push_back(alphaTableCell<D>{contents});
    alphaTableCell<D>* c = &cells_.back();
    auto [it, fresh] = index_.emplace(std::string(prefix), c);
    if (!fresh) {
      it->second = c;
      eraseFromOrder(prefix);
    }
    order_.emplace_back(prefix);
    return c;
  }
  void remove(const std::string& prefix) {
    if (index_.erase(prefix)) eraseFromOrder(prefix);
  }
  // Forgets every prefix. Cells and suffix records stay allocated, since
  // undo logs may still point at them.
  void clear() {
    index_.clear();
    order_.clear();
  }
  std::size_t size() const { return index_.size(); }
  // Prefixes in the order they were added.
  const std::vector<std::string>& prefixes() const { return order_; }

  const UsedSuffix<D>* cons(std::string suffix, D data, const UsedSuffix<D>* next) {
    suffixes_.push_back(UsedSuffix<D>{std::move(suffix), std::move(data), next, usedLength(next) + 1});
    return &suffixes_.back();
  }

 private:
  void eraseFromOrder(std::string_view prefix) {
    // Undo removes prefixes newest first, so the match is almost always last.
    for (std::size_t i = order_.size(); i-- > 0;)
      if (order_[i] == prefix) {
        order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
  }
  std::unordered_map<std::string, alphaTableCell<D>*, detail::viewHash, std::equal_to<>> index_;
  std::vector<std::string> order_;
  std::deque<alphaTableCell<D>> cells_;
  std::deque<UsedSuffix<D>> suffixes_;
};

struct SplitName {
  std::string prefix;
  std::string suffix;  // "" or "___" followed by the digits
  int number;          // -1 without a suffix
  bool operator==(const SplitName&) const = default;
};

// x___12 -> (x, ___12, 12). No suffix (whole name, "", -1) unless the name
// ends in 1 to 9 digits without a leading zero (a lone 0 is fine), after
// "___" with at least one character before it.
SplitName splitNameForAlpha(std::string_view name);

// The length of the name's prefix in that reading, without building strings.
std::size_t alphaPrefixLength(std::string_view name);

std::string getAlphaPrefix(std::string_view name);

// Alpha tracing is never on.
bool debugAlpha(std::string_view prefix);

namespace detail {
[[noreturn]] void suffixOverflow();
[[noreturn]] void duplicateSuffix();
}  // namespace detail

// The worker behind newAlphaName (makeNew) and registerAlphaName, given the
// length of the name's prefix (alphaPrefixLength) and the prefix's cell
// (null when the table has none): a caller that has looked the cell up
// already does not pay for a second look-up.
template <class D>
std::pair<std::string, D> alphaWorkerAt(alphaTable<D>& table, std::type_identity_t<undoLog<D>>* undo,
                                        alphaTableCell<D>* cell, std::string_view name, std::size_t prefixLength,
                                        std::type_identity_t<D> data, bool makeNew) {
  std::string_view prefix = name.substr(0, prefixLength);
  std::string_view suffix = name.substr(prefixLength);  // "" or "___" and the digits
  int number = -1;
  if (!suffix.empty()) {
    number = 0;
    for (char ch : suffix.substr(alphaSeparatorLen)) number = number * 10 + (ch - '0');
  }
  if (!cell) {
    if (undo) undo->push_back(alphaUndo<D>{alphaUndo<D>::PrefixAdded, {}, AlphaPrefixAdded{std::string(prefix)}});
    table.add(prefix, CellContents<D>{number, table.cons(std::string(suffix), data, nullptr)});
    return {std::string(name), std::move(data)};
  }
  CellContents<D> old = cell->contents;
  if (undo) undo->push_back(alphaUndo<D>{alphaUndo<D>::CellChanged, AlphaCellChanged<D>{cell, old}, {}});
  if (number > old.max) {
    cell->contents = CellContents<D>{number, table.cons(std::string(suffix), data, old.used)};
    return {std::string(name), std::move(data)};
  }
  auto [hit, hits] = suffixHolders(*cell, suffix);
  if (hits == 0) {
    cell->contents = CellContents<D>{old.max, table.cons(std::string(suffix), data, old.used)};
    return {std::string(name), std::move(data)};
  }
  if (hits > 1) detail::duplicateSuffix();
  if (!makeNew) return {std::string(name), std::move(data)};
  if (old.max >= maxSuffix) detail::suffixOverflow();
  int n = old.max + 1;
  std::string fresh = alphaSeparator + std::to_string(n);
  std::string renamed(prefix);
  renamed += fresh;
  cell->contents = CellContents<D>{n, table.cons(std::move(fresh), std::move(data), old.used)};
  return {std::move(renamed), hit->data};
}

template <class D>
std::pair<std::string, D> alphaWorker(alphaTable<D>& table, std::type_identity_t<undoLog<D>>* undo,
                                      std::string_view name, std::type_identity_t<D> data, bool makeNew) {
  std::size_t n = alphaPrefixLength(name);
  return alphaWorkerAt(table, undo, table.find(name.substr(0, n)), name, n, std::move(data), makeNew);
}

// The name to use (the name itself when its suffix is free) and the data of
// the earlier holder on a conflict (else the given data); records the
// returned name as used.
template <class D>
std::pair<std::string, D> newAlphaName(alphaTable<D>& table, std::type_identity_t<undoLog<D>>* undo,
                                       std::string_view name, std::type_identity_t<D> data) {
  return alphaWorker(table, undo, name, std::move(data), true);
}

// Records the name as used, without renaming.
template <class D>
void registerAlphaName(alphaTable<D>& table, std::type_identity_t<undoLog<D>>* undo, std::string_view name,
                       std::type_identity_t<D> data) {
  (void)alphaWorker(table, undo, name, std::move(data), false);
}

// Undoes the logged changes newest first (from the back of the span), which
// returns the table to its state when the log was empty. The caller resets
// its log itself.
template <class D>
void undoAlphaChanges(alphaTable<D>& table, std::span<const alphaUndo<D>> changes) {
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    if (it->kind == alphaUndo<D>::CellChanged)
      it->changed.cell->contents = it->changed.previous;
    else
      table.remove(it->added.prefix);
  }
}
template <class D>
void undoAlphaChanges(alphaTable<D>& table, const undoLog<D>& changes) {
  undoAlphaChanges(table, std::span<const alphaUndo<D>>(changes));
}

// One line "  prefix -> largest number" per prefix, in the order the
// prefixes were added.
template <class D>
Pretty::doc docAlphaTable(const alphaTable<D>& table) {
  return Pretty::docList(
      Pretty::line,
      [&](const std::string& prefix) {
        return Pretty::dprintf("  %s -> %d", prefix, table.find(prefix)->contents.max);
      },
      table.prefixes());
}

}  // namespace Alpha
