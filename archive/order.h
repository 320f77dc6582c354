#pragma once
// An index order held in memory: every record number of the table sorted by
// its key (then by record number), ascending or descending. Keys have a fixed
// length per order and live in one flat array indexed by record number, so a
// rebuild makes no allocation per record. Built from all records when a view
// opens and kept current by the table's notifications. Views of one table
// that ask for the same key in the same direction share one index (each
// under its own tag name): it is built once, and kept current by each of
// them (a record stored twice is found in its place the second time).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/expr.h"
#include "archive/status.h"

namespace cm {

class Table;

// Leaves new elements uninitialised: key bytes are written as soon as they
// are allocated, so zero-filling them first would be wasted work.
template <typename T>
struct NoInitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = NoInitAllocator<U>;
  };
  NoInitAllocator() = default;
  template <typename U>
  NoInitAllocator(const NoInitAllocator<U>&) {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) ::new (static_cast<void*>(p)) U;
    else ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

class Order {
 public:
  Order(std::string name, std::shared_ptr<const KeyExpr> key, bool descending);
  // An order named name over the index of same, which stays shared: what
  // either stores or builds, both see. REQUIRES: same is built.
  Order(std::string name, const Order& same);

  const std::string& name() const { return m_name; }
  const KeyExpr& key() const { return *m_key; }
  bool descending() const { return m_descending; }

  // Computes the keys of every record of t and sorts them.
  Status Build(const Table& t);
  // Builds several orders of one table with a single pass over its records.
  static Status BuildAll(const Table& t, const std::vector<Order*>& orders);
  // Record recno now holds rec: its key is recomputed and it moves to its place.
  void Store(uint32_t recno, std::string_view rec);

  size_t size() const { return m_index->entries.size(); }
  uint32_t At(size_t pos) const { return m_index->entries[pos]; }
  // The position of recno; size() when the order does not hold it.
  size_t PositionOf(uint32_t recno) const;
  // The positions [first, last) of the records whose key begins with prefix.
  std::pair<size_t, size_t> Range(std::string_view prefix) const;
  std::string_view KeyOf(uint32_t recno) const {
    return std::string_view(m_index->keys.data() + size_t(recno - 1) * m_len, m_len);
  }

 private:
  void Sort();
  // Sorts this order from shorter, already sorted, whose keys are the start
  // of this one's (a key "A+B" beside an order on "A"): only the records
  // that tie on shorter's key are sorted among themselves. False, with
  // nothing sorted, when shorter's keys are not the start of this one's.
  bool SortFrom(const Order& shorter);
  bool Before(uint32_t a, uint32_t b) const;

  std::string m_name;
  std::shared_ptr<const KeyExpr> m_key;
  bool m_descending;
  size_t m_len;
  struct Index {
    uint32_t count = 0;
    std::vector<char, NoInitAllocator<char>> keys;  // record n's key at (n - 1) * m_len
    std::vector<uint32_t> entries;                   // record numbers in order
  };
  std::shared_ptr<Index> m_index;  // shared with the orders made from this one
};

}  // namespace cm
