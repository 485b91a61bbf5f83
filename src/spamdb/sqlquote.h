// The one SQL quoting rule of the store, internal to it: a text goes into
// a statement between `quote` characters, each `quote` inside doubled.
// With '"' that makes an identifier, with '\'' a string literal; either
// way the text needs no other escaping.
#pragma once

#include <string>
#include <string_view>

inline void AppendQuoted(std::string& sql, std::string_view text, char quote) {
  sql += quote;
  for (char c : text) {
    if (c == quote) sql += quote;
    sql += c;
  }
  sql += quote;
}
