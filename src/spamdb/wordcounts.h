// cWordCounts, internal to the store: the two word tables as the current
// transaction sees them, for the words the store has met.  Each word has an
// entry with one side per table: the row as first read from the database
// (stored or not, its row id and count), the count the transaction has
// given it since, and whether that change still has to be written.
//
// So a word common to many messages of a buffer is read once and written
// once, when the buffer commits, instead of once per message; and the
// spamicity test, which looks words up through the same entries, sees the
// counts the buffer has registered so far.  The store decides when sides
// are read, changed, written and forgotten (see cSpamDB); this class is
// plain memory and fails only by throwing std::bad_alloc.
//
// Entries are handed out by a number; the number, the word and the sides
// it reaches stay valid (records never move) until Clear or KeepDirtyOnly.  The number of entries is bounded by the store, which
// writes the changes and starts over when Full says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class cWordCounts {
 public:
  // The side of an entry for goodwords / badwords.
  static constexpr int kGood = 0;
  static constexpr int kBad = 1;

  struct Side {
    // The count as the row holds it (valid while `exists`).  64 bits like
    // the column; a reader sees it cut to 32 bits (Count).
    int64_t value = 0;
    // The row in the database (valid while `stored`).
    int64_t rowid = 0;
    // For a row the database does not hold yet: when the transaction made
    // it, so that new rows are written in the order they came.
    uint32_t order = 0;
    // The day stamp of the last change (index into the dates seen).
    uint16_t date = 0;
    // The side was read from the database.
    bool known : 1 = false;
    // The database holds a row (as of the read or the last write).
    bool stored : 1 = false;
    // The transaction's view holds a row.
    bool exists : 1 = false;
    // Changed since it was read or last written.
    bool dirty : 1 = false;

    // The count a reader of the row gets: 0 without a row, else the value
    // cut to the 32-bit range.
    int32_t Count() const;
  };
  static_assert(sizeof(Side) % 8 == 0, "sides follow the word in 8-byte units");

  // Remembers at most `maxWords` words before Full (0: Full as soon as
  // anything is remembered).
  explicit cWordCounts(size_t maxWords);

  // The number of the entry of `word`, created with both sides unknown
  // when missing.
  uint32_t Intern(std::string_view word) { return Intern(word, Hash(word)); }
  // The same with the word's Hash computed before.
  uint32_t Intern(std::string_view word, uint64_t hash);
  // The hash a word is filed under.
  static uint64_t Hash(std::string_view word);
  // Hints for a caller that looks up many words in a row: the slot, and
  // the record a slot leads to, of a word to come are fetched into the
  // cache while the words before it are looked up.  No effect on results.
  void PrefetchSlot(uint64_t hash) const;
  void PrefetchRecord(uint64_t hash) const;
  // The number of the entry of `word`, or kNone.
  static constexpr uint32_t kNone = UINT32_MAX;
  uint32_t Find(std::string_view word) const;

  Side& SideOf(uint32_t entry, int table) { return Sides(entry)[table]; }
  // The word of an entry, NUL-terminated; valid until the next Intern,
  // Clear or KeepDirtyOnly.
  const char* Word(uint32_t entry) const { return WordOf(Record(entry)); }

  // Records a change of a side: the new value (no row when `exists` is
  // false) with the day stamp `date`.
  void Change(uint32_t entry, int table, bool exists, int64_t value, const char* date);
  // The sides changed since the last DirtyDone, as (entry, table) pairs in
  // the order they were first changed; a side may stand twice, and one
  // already written (not `dirty`) is to be skipped.
  struct DirtySide {
    uint32_t entry;
    int table;
  };
  const std::vector<DirtySide>& Dirty() const { return m_dirty; }
  bool HasDirty() const { return !m_dirty.empty(); }
  // The day stamp with index `date`.
  const char* Date(uint32_t date) const { return m_dates[date].c_str(); }
  // The side was written: the database now holds what the view holds
  // (`rowid`: the row a write inserted).
  void Written(uint32_t entry, int table, int64_t rowid);
  // Every dirty side was written.
  void DirtyDone() { m_dirty.clear(); }

  // Forgets everything, changes included.
  void Clear();
  // Forgets the entries that hold no change.
  void KeepDirtyOnly();

  // How many words may be remembered before Full; keeps what is there.
  void SetMaxWords(size_t maxWords) { m_maxWords = maxWords; }
  size_t size() const { return m_entries.size(); }
  bool Full() const { return m_entries.size() > m_maxWords; }

 private:
  // An entry is one record in a chunk of 8-byte units: the word's length
  // (4 bytes), the word with a NUL, padding to 8, then the two sides.  The
  // word comes first, so that comparing it touches the record's first
  // bytes; a look-up reads one slot and one record.  Chunks never move:
  // growing copies nothing.  An entry's number is its chunk (high bits)
  // and its unit within the chunk.
  static constexpr uint32_t kChunkBits = 17;  // 1 MB chunks
  static constexpr uint32_t kChunkUnits = 1u << kChunkBits;
  static size_t RecordUnits(size_t wordLen) { return (4 + wordLen + 1 + 7) / 8 + 2 * sizeof(Side) / 8; }
  const uint64_t* Record(uint32_t entry) const {
    return m_chunks[entry >> kChunkBits].get() + (entry & (kChunkUnits - 1));
  }
  uint64_t* Record(uint32_t entry) {
    return m_chunks[entry >> kChunkBits].get() + (entry & (kChunkUnits - 1));
  }
  static uint32_t LengthOf(const uint64_t* rec) {
    uint32_t n;
    std::memcpy(&n, rec, sizeof n);
    return n;
  }
  static const char* WordOf(const uint64_t* rec) { return reinterpret_cast<const char*>(rec) + 4; }
  static std::string_view WordView(const uint64_t* rec) { return {WordOf(rec), LengthOf(rec)}; }
  Side* Sides(uint32_t entry) {
    uint64_t* rec = Record(entry);
    return reinterpret_cast<Side*>(rec + (4 + LengthOf(rec) + 1 + 7) / 8);
  }
  // Appends an entry for `word` (both sides unknown); its number.
  uint32_t NewEntry(std::string_view word);
  // The slot where `word` is or would go.
  size_t Probe(std::string_view word, uint64_t hash) const;
  static uint64_t SlotValue(uint64_t hash, uint32_t entry) {
    return (hash & 0xFFFFFFFF00000000ull) | (static_cast<uint64_t>(entry) + 1);
  }
  static uint32_t SlotEntry(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }
  void Rehash(size_t slots);
  uint16_t DateIndex(const char* date);

  size_t m_maxWords;
  std::vector<std::unique_ptr<uint64_t[]>> m_chunks;
  // Units used in the last chunk.
  uint32_t m_used = 0;
  // The number of every entry, in the order they were made.
  std::vector<uint32_t> m_entries;
  // Per slot the entry number + 1 in the low half and the upper half of
  // the word's hash in the high half, so that most misses need no look at
  // the record; 0 for an empty slot.  The size is a power of two, at most
  // half full while the entries are within the limit.
  std::vector<uint64_t> m_slots;
  std::vector<DirtySide> m_dirty;
  std::vector<std::string> m_dates;
  uint32_t m_nextOrder = 0;
};
