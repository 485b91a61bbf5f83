// cWordCounts: an open-addressing table of word entries.
#include "spamdb/wordcounts.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

namespace {

constexpr size_t kFirstSlots = 1024;

}  // namespace

int32_t cWordCounts::Side::Count() const {
  if (!exists) return 0;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

cWordCounts::cWordCounts(size_t maxWords) : m_maxWords(maxWords) {}

uint64_t cWordCounts::Hash(std::string_view word) {
  // FNV-1a: words are short, and the table is probed linearly.
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : word) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // Mix the high bits down: the low bits pick the slot.
  h ^= h >> 32;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

size_t cWordCounts::Probe(std::string_view word, uint64_t hash) const {
  const size_t mask = m_slots.size() - 1;
  const uint64_t high = hash & 0xFFFFFFFF00000000ull;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const uint64_t slot = m_slots[i];
    if (slot == 0) return i;
    if ((slot & 0xFFFFFFFF00000000ull) != high) continue;
    if (WordView(Record(SlotEntry(slot))) == word) return i;
  }
}

uint32_t cWordCounts::Find(std::string_view word) const {
  if (m_entries.empty()) return kNone;
  const uint64_t slot = m_slots[Probe(word, Hash(word))];
  return slot == 0 ? kNone : SlotEntry(slot);
}

uint32_t cWordCounts::NewEntry(std::string_view word) {
  const size_t units = RecordUnits(word.size());
  if (units > kChunkUnits) throw std::bad_alloc();  // a word of a megabyte: never
  if (m_chunks.empty() || m_used + units > kChunkUnits) {
    // Not zeroed: NewEntry writes every byte of a record that is read.
    m_chunks.push_back(std::unique_ptr<uint64_t[]>(new uint64_t[kChunkUnits]));
    m_used = 0;
  }
  const uint32_t entry =
      (static_cast<uint32_t>(m_chunks.size() - 1) << kChunkBits) | m_used;
  m_used += static_cast<uint32_t>(units);
  uint64_t* rec = Record(entry);
  const uint32_t len = static_cast<uint32_t>(word.size());
  std::memcpy(rec, &len, sizeof len);
  char* text = reinterpret_cast<char*>(rec) + 4;
  std::memcpy(text, word.data(), word.size());
  text[word.size()] = '\0';
  Side* sides = Sides(entry);
  new (&sides[0]) Side();
  new (&sides[1]) Side();
  m_entries.push_back(entry);
  return entry;
}

void cWordCounts::PrefetchSlot(uint64_t hash) const {
  if (m_slots.empty()) return;
  __builtin_prefetch(&m_slots[static_cast<size_t>(hash) & (m_slots.size() - 1)]);
}

void cWordCounts::PrefetchRecord(uint64_t hash) const {
  if (m_slots.empty()) return;
  // Only the first slot of the probe: the one that holds the word nearly
  // always.
  const uint64_t slot = m_slots[static_cast<size_t>(hash) & (m_slots.size() - 1)];
  if (slot != 0 && (slot & 0xFFFFFFFF00000000ull) == (hash & 0xFFFFFFFF00000000ull))
    __builtin_prefetch(Record(SlotEntry(slot)));
}

uint32_t cWordCounts::Intern(std::string_view word, uint64_t hash) {
  if (m_slots.empty()) m_slots.assign(kFirstSlots, 0);
  const size_t i = Probe(word, hash);
  if (m_slots[i] != 0) return SlotEntry(m_slots[i]);
  const uint32_t entry = NewEntry(word);
  // At most half full; past the limit the store starts over soon, so the
  // table only grows when it must (nine tenths full).
  const size_t n = m_entries.size();
  if (2 * n > m_slots.size() && (n <= m_maxWords || 10 * n > 9 * m_slots.size())) {
    Rehash(2 * m_slots.size());
  } else {
    m_slots[i] = SlotValue(hash, entry);
  }
  return entry;
}

void cWordCounts::Rehash(size_t slots) {
  m_slots.clear();
  m_slots.shrink_to_fit();
  m_slots.assign(slots, 0);
  const size_t mask = slots - 1;
  for (uint32_t entry : m_entries) {
    const uint64_t hash = Hash(WordView(Record(entry)));
    size_t i = static_cast<size_t>(hash) & mask;
    while (m_slots[i] != 0) i = (i + 1) & mask;
    m_slots[i] = SlotValue(hash, entry);
  }
}

uint16_t cWordCounts::DateIndex(const char* date) {
  // A run has one day stamp; look from the last one added.
  for (size_t i = m_dates.size(); i-- > 0;)
    if (m_dates[i] == date) return static_cast<uint16_t>(i);
  if (m_dates.size() > UINT16_MAX) m_dates.pop_back();  // never in one transaction
  m_dates.emplace_back(date);
  return static_cast<uint16_t>(m_dates.size() - 1);
}

void cWordCounts::Change(uint32_t entry, int table, bool exists, int64_t value, const char* date) {
  Side& s = SideOf(entry, table);
  if (!s.dirty) m_dirty.push_back(DirtySide{entry, table});
  // A row that appears now is new to the view: it goes after those made
  // before it, as the database would number it.
  if (exists && !s.exists) s.order = m_nextOrder++;
  s.exists = exists;
  s.value = exists ? value : 0;
  s.date = DateIndex(date);
  s.dirty = true;
}

void cWordCounts::Written(uint32_t entry, int table, int64_t rowid) {
  Side& s = SideOf(entry, table);
  if (s.exists && !s.stored) s.rowid = rowid;
  s.stored = s.exists;
  s.dirty = false;
}

void cWordCounts::Clear() {
  // What a large transaction grew is given back; the first chunk and a
  // small table stay, so that starting over stays cheap even when it comes
  // after every word (a limit of 0).
  if (m_slots.size() > kFirstSlots) {
    m_slots.clear();
    m_slots.shrink_to_fit();
  } else if (m_entries.size() * 8 < m_slots.size()) {
    // Few entries: empty just their slots.  Each lies at or behind its
    // home slot; the search passes slots emptied before it.
    const size_t mask = m_slots.size() - 1;
    for (uint32_t entry : m_entries) {
      size_t i = static_cast<size_t>(Hash(WordView(Record(entry)))) & mask;
      while (m_slots[i] == 0 || SlotEntry(m_slots[i]) != entry) i = (i + 1) & mask;
      m_slots[i] = 0;
    }
  } else {
    std::fill(m_slots.begin(), m_slots.end(), 0);
  }
  if (m_chunks.size() > 1) m_chunks.resize(1);
  m_used = 0;
  m_entries.clear();
  if (m_entries.capacity() > kFirstSlots) m_entries.shrink_to_fit();
  m_dirty.clear();
  m_nextOrder = 0;
}

void cWordCounts::KeepDirtyOnly() {
  if (m_dirty.empty()) {
    Clear();
    return;
  }
  std::vector<std::unique_ptr<uint64_t[]>> chunks = std::move(m_chunks);
  m_chunks.clear();
  m_used = 0;
  m_entries.clear();
  auto oldRecord = [&](uint32_t entry) {
    return chunks[entry >> kChunkBits].get() + (entry & (kChunkUnits - 1));
  };
  // Old entry number -> new one, for the entries kept.
  std::unordered_map<uint32_t, uint32_t> moved;
  for (DirtySide& d : m_dirty) {
    auto it = moved.find(d.entry);
    uint32_t now = it == moved.end() ? kNone : it->second;
    if (now == kNone) {
      const uint64_t* rec = oldRecord(d.entry);
      const Side* sides = reinterpret_cast<const Side*>(rec + (4 + LengthOf(rec) + 1 + 7) / 8);
      now = NewEntry(WordView(rec));
      SideOf(now, kGood) = sides[0];
      SideOf(now, kBad) = sides[1];
      moved.emplace(d.entry, now);
    }
    d.entry = now;
  }
  size_t slots = kFirstSlots;
  while (slots < 2 * m_entries.size()) slots *= 2;
  Rehash(slots);
}
