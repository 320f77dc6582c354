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
    : m_name(std::move(name)),
      m_key(std::move(key)),
      m_descending(descending),
      m_len(m_key->length()),
      m_index(std::make_shared<Index>()) {}

Order::Order(std::string name, const Order& same)
    : m_name(std::move(name)),
      m_key(same.m_key),
      m_descending(same.m_descending),
      m_len(same.m_len),
      m_index(same.m_index) {}

bool Order::Before(uint32_t a, uint32_t b) const {
  int c = memcmp(m_index->keys.data() + size_t(a - 1) * m_len, m_index->keys.data() + size_t(b - 1) * m_len, m_len);
  if (c == 0) return m_descending ? a > b : a < b;
  return m_descending ? c > 0 : c < 0;
}

Status Order::Build(const Table& t) { return BuildAll(t, {this}); }

Status Order::BuildAll(const Table& t, const std::vector<Order*>& orders) {
  uint32_t count = t.RecordCount();
  for (Order* o : orders) {
    o->m_index->count = count;
    o->m_index->keys.clear();
    o->m_index->keys.resize(size_t(count) * o->m_len);  // every byte is written below
  }
  size_t rl = t.header().recordLength;
  // Pieces small enough to stay in the processor's cache while each order
  // takes its keys from them.
  const uint32_t chunk = static_cast<uint32_t>(std::max<size_t>(1, (256u << 10) / rl));
  std::vector<char, NoInitAllocator<char>> buf(size_t(std::min(chunk, std::max<uint32_t>(count, 1))) * rl);
  for (uint32_t first = 1; first <= count; first += chunk) {
    uint32_t n = std::min(chunk, count - first + 1);
    CM_RETURN_IF_ERROR(t.ReadRecordsInto(first, n, buf.data()));
    for (Order* o : orders) {
      char* dst = o->m_index->keys.data() + size_t(first - 1) * o->m_len;
      for (uint32_t i = 0; i < n; ++i, dst += o->m_len)
        o->m_key->KeyInto(std::string_view(buf.data() + size_t(i) * rl, rl), dst);
    }
  }
  // The shortest keys first: an order whose key extends another's is
  // sorted from it, which costs little more than a look at each record.
  std::vector<Order*> byLength(orders);
  std::stable_sort(byLength.begin(), byLength.end(), [](const Order* a, const Order* b) { return a->m_len < b->m_len; });
  for (size_t i = 0; i < byLength.size(); ++i) {
    Order* o = byLength[i];
    bool sorted = false;
    for (size_t k = i; k-- > 0 && !sorted;)
      if (byLength[k]->m_len < o->m_len && !byLength[k]->m_descending && !o->m_descending)
        sorted = o->SortFrom(*byLength[k]);
    if (!sorted) o->Sort();
  }
  return Status::OK();
}

bool Order::SortFrom(const Order& shorter) {
  const Index& from = *shorter.m_index;
  Index& to = *m_index;
  const size_t head = shorter.m_len, len = m_len;
  if (from.count != to.count || from.entries.size() != to.count || head >= len) return false;
  for (uint32_t r = 0; r < to.count; ++r)
    if (memcmp(to.keys.data() + size_t(r) * len, from.keys.data() + size_t(r) * head, head) != 0) return false;
  to.entries = from.entries;
  // Records that tie on the shorter key come in record order: sort each
  // such run by the rest of the key, then by record.
  const char* keys = to.keys.data();
  auto less = [&](uint32_t a, uint32_t b) {
    const int c = memcmp(keys + size_t(a - 1) * len + head, keys + size_t(b - 1) * len + head, len - head);
    return c != 0 ? c < 0 : a < b;
  };
  const size_t n = to.entries.size();
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && memcmp(keys + size_t(to.entries[j] - 1) * len, keys + size_t(to.entries[i] - 1) * len, head) == 0) ++j;
    if (j - i > 1) std::sort(to.entries.begin() + static_cast<long>(i), to.entries.begin() + static_cast<long>(j), less);
    i = j;
  }
  return true;
}

void Order::Sort() {
  // Bytes that every key shares (the blanks in front of STR() numbers) decide
  // nothing: skip them. Then sort (next 16 key bytes as two numbers, record)
  // triples: most comparisons end on the numbers, and the rest of the key is
  // compared only on a tie.
  const char* keys = m_index->keys.data();
  const size_t len = m_len;
  size_t skip = len;
  for (uint32_t r = 1; r < m_index->count && skip > 0; ++r) {
    const char* k = keys + size_t(r) * len;
    size_t i = 0;
    while (i < skip && k[i] == keys[i]) ++i;
    skip = i;
  }
  if (m_index->count < 2) skip = 0;
  struct Item {
    uint64_t p0, p1;
    uint32_t recno;
  };
  std::vector<Item, NoInitAllocator<Item>> items(m_index->count);
  const size_t tail = len - skip;
  for (uint32_t r = 1; r <= m_index->count; ++r) {
    const char* k = keys + size_t(r - 1) * len + skip;
    items[r - 1] = {BigEndianPrefix(k, tail), tail > 8 ? BigEndianPrefix(k + 8, tail - 8) : 0, r};
  }
  const size_t rest = tail > 16 ? tail - 16 : 0;
  const size_t from = skip + 16;
  auto less = [&](const Item& x, const Item& y) {
    if (x.p0 != y.p0) return x.p0 < y.p0;
    if (x.p1 != y.p1) return x.p1 < y.p1;
    if (rest) {
      int c = memcmp(keys + size_t(x.recno - 1) * len + from, keys + size_t(y.recno - 1) * len + from, rest);
      if (c != 0) return c < 0;
    }
    return x.recno < y.recno;
  };
  if (m_index->count < 512) {
    std::sort(items.begin(), items.end(), less);
  } else {
    // Stable least-significant-digit radix sort on the 16 prefix bytes, two
    // bytes a pass, skipping the pairs that are the same in every key; the
    // items start in record order, so equal prefixes stay in record order.
    // Keys are mostly digits and blanks: of each pass's 65,536 buckets only
    // a few hundred fill, so the scattered writes stay few and near.
    // Then the runs of equal prefixes are put in order by the rest of the key.
    const size_t n = items.size();
    constexpr size_t kBuckets = 1u << 16;
    std::vector<uint32_t> counts(8 * kBuckets, 0);
    for (const Item& it : items)
      for (int d = 0; d < 4; ++d) {
        ++counts[size_t(d) * kBuckets + ((it.p1 >> (16 * d)) & 0xFFFF)];
        ++counts[size_t(4 + d) * kBuckets + ((it.p0 >> (16 * d)) & 0xFFFF)];
      }
    std::vector<Item, NoInitAllocator<Item>> other(n);
    for (int pass = 0; pass < 8; ++pass) {
      uint32_t* c = counts.data() + size_t(pass) * kBuckets;
      const int shift = 16 * (pass % 4);
      const bool high = pass >= 4;
      auto digit = [&](const Item& it) { return ((high ? it.p0 : it.p1) >> shift) & 0xFFFF; };
      if (c[digit(items[0])] == n) continue;  // every key has the same bytes here
      uint32_t sum = 0;
      for (size_t d = 0; d < kBuckets; ++d) {
        uint32_t k = c[d];
        c[d] = sum;
        sum += k;
      }
      for (const Item& it : items) other[c[digit(it)]++] = it;
      items.swap(other);
    }
    if (rest) {
      for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && items[j].p0 == items[i].p0 && items[j].p1 == items[i].p1) ++j;
        if (j - i > 1) std::sort(items.begin() + static_cast<long>(i), items.begin() + static_cast<long>(j), less);
        i = j;
      }
    }
  }
  // Descending: the exact reverse, so equal keys come in reverse record order.
  if (m_descending) std::reverse(items.begin(), items.end());
  m_index->entries.resize(m_index->count);
  for (uint32_t i = 0; i < m_index->count; ++i) m_index->entries[i] = items[i].recno;
}

size_t Order::PositionOf(uint32_t recno) const {
  if (recno == 0 || recno > m_index->count) return m_index->entries.size();
  auto it = std::lower_bound(m_index->entries.begin(), m_index->entries.end(), recno,
                             [this](uint32_t e, uint32_t r) { return Before(e, r); });
  if (it == m_index->entries.end() || *it != recno) return m_index->entries.size();
  return static_cast<size_t>(it - m_index->entries.begin());
}

void Order::Store(uint32_t recno, std::string_view rec) {
  if (recno == 0) return;
  if (recno <= m_index->count) {
    // A change that leaves the key as it was (a prize text, a score under
    // an order by position) leaves the record where it is: nothing moves.
    char small[64];
    std::string large;
    char* fresh = small;
    if (m_len > sizeof small) {
      large.resize(m_len);
      fresh = large.data();
    }
    m_key->KeyInto(rec, fresh);
    if (memcmp(fresh, m_index->keys.data() + size_t(recno - 1) * m_len, m_len) == 0) return;
    size_t pos = PositionOf(recno);
    if (pos < m_index->entries.size()) m_index->entries.erase(m_index->entries.begin() + static_cast<long>(pos));
  } else {
    // Records are announced in increasing order; a gap would only come from
    // a damaged notification sequence, and blank keys keep the order whole.
    while (m_index->count + 1 < recno) {
      m_index->keys.resize(m_index->keys.size() + m_len, ' ');
      ++m_index->count;
      m_index->entries.insert(std::lower_bound(m_index->entries.begin(), m_index->entries.end(), m_index->count,
                                        [this](uint32_t e, uint32_t x) { return Before(e, x); }),
                       m_index->count);
    }
    m_index->keys.resize(m_index->keys.size() + m_len, ' ');
    m_index->count = recno;
  }
  m_key->KeyInto(rec, m_index->keys.data() + size_t(recno - 1) * m_len);
  auto it = std::lower_bound(m_index->entries.begin(), m_index->entries.end(), recno,
                             [this](uint32_t e, uint32_t r) { return Before(e, r); });
  m_index->entries.insert(it, recno);
}

std::pair<size_t, size_t> Order::Range(std::string_view prefix) const {
  // Keys beginning with prefix are contiguous in either direction.
  auto first = std::partition_point(m_index->entries.begin(), m_index->entries.end(), [&](uint32_t r) {
    int c = ComparePrefix(KeyOf(r), prefix);
    return m_descending ? c > 0 : c < 0;
  });
  auto last = std::partition_point(first, m_index->entries.end(),
                                   [&](uint32_t r) { return ComparePrefix(KeyOf(r), prefix) == 0; });
  return {static_cast<size_t>(first - m_index->entries.begin()), static_cast<size_t>(last - m_index->entries.begin())};
}

}  // namespace cm
