// Collecting the trace texts of a store in tests.  Depends on nothing.
#pragma once

#include <string>
#include <vector>

namespace testutil {

// Collects every text a trace callback receives: hand Callback to the
// store with the collector as its context.
class TraceCollector {
 public:
  static void Callback(void* ctx, const char* text) {
    static_cast<TraceCollector*>(ctx)->m_texts.emplace_back(text);
  }

  // Every text in the order received: statements and timing lines.
  const std::vector<std::string>& Texts() const { return m_texts; }
  // The statements only, without the "Time: ..." lines.
  std::vector<std::string> Statements() const {
    std::vector<std::string> out;
    for (const std::string& t : m_texts)
      if (t.rfind("Time: ", 0) != 0) out.push_back(t);
    return out;
  }
  // Whether `text` was received.
  bool Has(const std::string& text) const {
    for (const std::string& t : m_texts)
      if (t == text) return true;
    return false;
  }
  void Clear() { m_texts.clear(); }

 private:
  std::vector<std::string> m_texts;
};

}  // namespace testutil
