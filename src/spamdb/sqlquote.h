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

// `tmpl` with its one "'%s'" replaced by `value` as a string literal (the
// template stays readable in messages).
inline std::string FillQuoted(std::string_view tmpl, std::string_view value) {
  const size_t at = tmpl.find("'%s'");
  std::string sql(tmpl.substr(0, at));
  if (at == std::string_view::npos) return sql;
  AppendQuoted(sql, value, '\'');
  sql += tmpl.substr(at + 4);
  return sql;
}
