// cCopyPtr<T> owns an optional T on the heap like std::unique_ptr, but a
// copy of the holder copies the object, so that a record holding one can
// be copied member by member.  The object handed out lives until the next
// reset, assignment or the holder's destruction.  Nothing fails but the
// allocation of a copy (std::bad_alloc).
#pragma once

#include <memory>
#include <utility>

template <typename T>
class cCopyPtr {
 public:
  cCopyPtr() = default;
  // Takes over `p` (may be null).
  cCopyPtr(std::unique_ptr<T> p) : m_p(std::move(p)) {}  // NOLINT: implicit by design
  cCopyPtr(const cCopyPtr& o) : m_p(o.m_p ? std::make_unique<T>(*o.m_p) : nullptr) {}
  cCopyPtr& operator=(const cCopyPtr& o) {
    if (this != &o) m_p = o.m_p ? std::make_unique<T>(*o.m_p) : nullptr;
    return *this;
  }
  cCopyPtr(cCopyPtr&&) noexcept = default;
  cCopyPtr& operator=(cCopyPtr&&) noexcept = default;

  // The object is part of the holder: a const holder hands out const data.
  const T* get() const { return m_p.get(); }
  T* get() { return m_p.get(); }
  const T* operator->() const { return m_p.get(); }
  T* operator->() { return m_p.get(); }
  const T& operator*() const { return *m_p; }
  T& operator*() { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  void reset() { m_p.reset(); }

 private:
  std::unique_ptr<T> m_p;
};
