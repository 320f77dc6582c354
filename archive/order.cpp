#include "archive/order.h"

#include <algorithm>
#include <cstring>

#include "archive/table.h"

namespace cm {

namespace {

// Compares the first prefix.size() bytes of key with prefix.
int ComparePrefix(const std::string& key, std::string_view prefix) {
  size_t n = std::min(key.size(), prefix.size());
  int c = memcmp(key.data(), prefix.data(), n);
  if (c != 0) return c;
  return key.size() < prefix.size() ? -1 : 0;
}

}  // namespace

Order::Order(std::string name, std::shared_ptr<const KeyExpr> key, bool descending)
    : m_name(std::move(name)), m_key(std::move(key)), m_descending(descending) {}

bool Order::Before(uint32_t a, uint32_t b) const {
  const std::string& ka = m_keys[a - 1];
  const std::string& kb = m_keys[b - 1];
  int c = ka.compare(kb);
  if (c == 0) return m_descending ? a > b : a < b;
  return m_descending ? c > 0 : c < 0;
}

Status Order::Build(const Table& t) {
  uint32_t count = t.RecordCount();
  m_keys.clear();
  m_keys.reserve(count);
  size_t rl = t.header().recordLength;
  const uint32_t chunk = static_cast<uint32_t>(std::max<size_t>(1, (4u << 20) / rl));
  std::string buf;
  for (uint32_t first = 1; first <= count; first += chunk) {
    uint32_t n = std::min(chunk, count - first + 1);
    CM_RETURN_IF_ERROR(t.ReadRecords(first, n, &buf));
    std::string_view all(buf);
    for (uint32_t i = 0; i < n; ++i) m_keys.push_back(m_key->Key(all.substr(size_t(i) * rl, rl)));
  }
  m_entries.resize(count);
  for (uint32_t i = 0; i < count; ++i) m_entries[i] = i + 1;
  std::sort(m_entries.begin(), m_entries.end(), [this](uint32_t a, uint32_t b) { return Before(a, b); });
  return Status::OK();
}

size_t Order::PositionOf(uint32_t recno) const {
  if (recno == 0 || recno > m_keys.size()) return m_entries.size();
  auto it = std::lower_bound(m_entries.begin(), m_entries.end(), recno,
                             [this](uint32_t e, uint32_t r) { return Before(e, r); });
  if (it == m_entries.end() || *it != recno) return m_entries.size();
  return static_cast<size_t>(it - m_entries.begin());
}

void Order::Store(uint32_t recno, std::string_view rec) {
  if (recno == 0) return;
  if (recno <= m_keys.size()) {
    size_t pos = PositionOf(recno);
    if (pos < m_entries.size()) m_entries.erase(m_entries.begin() + static_cast<long>(pos));
    m_keys[recno - 1] = m_key->Key(rec);
  } else {
    // Records are announced in increasing order; a gap would only come from
    // a damaged notification sequence, and blank keys keep the order whole.
    while (m_keys.size() + 1 < recno) {
      m_keys.emplace_back();
      uint32_t r = static_cast<uint32_t>(m_keys.size());
      m_entries.insert(std::lower_bound(m_entries.begin(), m_entries.end(), r,
                                        [this](uint32_t e, uint32_t x) { return Before(e, x); }), r);
    }
    m_keys.push_back(m_key->Key(rec));
  }
  auto it = std::lower_bound(m_entries.begin(), m_entries.end(), recno,
                             [this](uint32_t e, uint32_t r) { return Before(e, r); });
  m_entries.insert(it, recno);
}

std::pair<size_t, size_t> Order::Range(std::string_view prefix) const {
  // Keys beginning with prefix are contiguous in either direction.
  auto first = std::partition_point(m_entries.begin(), m_entries.end(), [&](uint32_t r) {
    int c = ComparePrefix(m_keys[r - 1], prefix);
    return m_descending ? c > 0 : c < 0;
  });
  auto last = std::partition_point(first, m_entries.end(), [&](uint32_t r) {
    return ComparePrefix(m_keys[r - 1], prefix) == 0;
  });
  return {static_cast<size_t>(first - m_entries.begin()), static_cast<size_t>(last - m_entries.begin())};
}

}  // namespace cm
