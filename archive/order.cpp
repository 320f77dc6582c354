#include "archive/order.h"

#include <algorithm>
#include <cstring>

#include "archive/table.h"

namespace cm {

namespace {

// Compares the first prefix.size() bytes of key with prefix.
int ComparePrefix(std::string_view key, std::string_view prefix) {
  size_t n = std::min(key.size(), prefix.size());
  int c = memcmp(key.data(), prefix.data(), n);
  if (c != 0) return c;
  return key.size() < prefix.size() ? -1 : 0;
}

uint64_t BigEndianPrefix(const char* p, size_t len) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = (v << 8) | (i < len ? static_cast<unsigned char>(p[i]) : 0);
  return v;
}

}  // namespace

Order::Order(std::string name, std::shared_ptr<const KeyExpr> key, bool descending)
    : m_name(std::move(name)), m_key(std::move(key)), m_descending(descending), m_len(m_key->length()) {}

bool Order::Before(uint32_t a, uint32_t b) const {
  int c = memcmp(m_keys.data() + size_t(a - 1) * m_len, m_keys.data() + size_t(b - 1) * m_len, m_len);
  if (c == 0) return m_descending ? a > b : a < b;
  return m_descending ? c > 0 : c < 0;
}

Status Order::Build(const Table& t) { return BuildAll(t, {this}); }

Status Order::BuildAll(const Table& t, const std::vector<Order*>& orders) {
  uint32_t count = t.RecordCount();
  for (Order* o : orders) {
    o->m_count = count;
    o->m_keys.assign(size_t(count) * o->m_len, ' ');
  }
  size_t rl = t.header().recordLength;
  const uint32_t chunk = static_cast<uint32_t>(std::max<size_t>(1, (2u << 20) / rl));
  std::string buf;
  for (uint32_t first = 1; first <= count; first += chunk) {
    uint32_t n = std::min(chunk, count - first + 1);
    CM_RETURN_IF_ERROR(t.ReadRecords(first, n, &buf));
    for (Order* o : orders) {
      char* dst = o->m_keys.data() + size_t(first - 1) * o->m_len;
      for (uint32_t i = 0; i < n; ++i, dst += o->m_len)
        o->m_key->KeyInto(std::string_view(buf.data() + size_t(i) * rl, rl), dst);
    }
  }
  for (Order* o : orders) o->Sort();
  return Status::OK();
}

void Order::Sort() {
  // Sort (first 8 key bytes as a number, record) pairs: most comparisons end
  // on the number, and the rest of the key is compared only on a tie.
  struct Item {
    uint64_t prefix;
    uint32_t recno;
  };
  std::vector<Item> items(m_count);
  for (uint32_t r = 1; r <= m_count; ++r)
    items[r - 1] = {BigEndianPrefix(m_keys.data() + size_t(r - 1) * m_len, m_len), r};
  const size_t rest = m_len > 8 ? m_len - 8 : 0;
  const char* keys = m_keys.data();
  const size_t len = m_len;
  auto less = [&](const Item& x, const Item& y) {
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    if (rest) {
      int c = memcmp(keys + size_t(x.recno - 1) * len + 8, keys + size_t(y.recno - 1) * len + 8, rest);
      if (c != 0) return c < 0;
    }
    return x.recno < y.recno;
  };
  if (m_descending)
    std::sort(items.begin(), items.end(), [&](const Item& x, const Item& y) { return less(y, x); });
  else
    std::sort(items.begin(), items.end(), less);
  m_entries.resize(m_count);
  for (uint32_t i = 0; i < m_count; ++i) m_entries[i] = items[i].recno;
}

size_t Order::PositionOf(uint32_t recno) const {
  if (recno == 0 || recno > m_count) return m_entries.size();
  auto it = std::lower_bound(m_entries.begin(), m_entries.end(), recno,
                             [this](uint32_t e, uint32_t r) { return Before(e, r); });
  if (it == m_entries.end() || *it != recno) return m_entries.size();
  return static_cast<size_t>(it - m_entries.begin());
}

void Order::Store(uint32_t recno, std::string_view rec) {
  if (recno == 0) return;
  if (recno <= m_count) {
    size_t pos = PositionOf(recno);
    if (pos < m_entries.size()) m_entries.erase(m_entries.begin() + static_cast<long>(pos));
  } else {
    // Records are announced in increasing order; a gap would only come from
    // a damaged notification sequence, and blank keys keep the order whole.
    while (m_count + 1 < recno) {
      m_keys.resize(m_keys.size() + m_len, ' ');
      ++m_count;
      m_entries.insert(std::lower_bound(m_entries.begin(), m_entries.end(), m_count,
                                        [this](uint32_t e, uint32_t x) { return Before(e, x); }),
                       m_count);
    }
    m_keys.resize(m_keys.size() + m_len, ' ');
    m_count = recno;
  }
  m_key->KeyInto(rec, m_keys.data() + size_t(recno - 1) * m_len);
  auto it = std::lower_bound(m_entries.begin(), m_entries.end(), recno,
                             [this](uint32_t e, uint32_t r) { return Before(e, r); });
  m_entries.insert(it, recno);
}

std::pair<size_t, size_t> Order::Range(std::string_view prefix) const {
  // Keys beginning with prefix are contiguous in either direction.
  auto first = std::partition_point(m_entries.begin(), m_entries.end(), [&](uint32_t r) {
    int c = ComparePrefix(KeyOf(r), prefix);
    return m_descending ? c > 0 : c < 0;
  });
  auto last = std::partition_point(first, m_entries.end(),
                                   [&](uint32_t r) { return ComparePrefix(KeyOf(r), prefix) == 0; });
  return {static_cast<size_t>(first - m_entries.begin()), static_cast<size_t>(last - m_entries.begin())};
}

}  // namespace cm
