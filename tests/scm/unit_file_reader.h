// Reads a systemd unit file's text the way systemd reads the settings the agent's unit
// uses, for the tests that check the unit and for the test that runs the agent under the
// unit's limits (which takes them from the unit text, so the two cannot drift apart).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyvane::test_support {

struct TUnitDirective {
  std::string Section;  // "Service"
  std::string Key;      // "ReadWritePaths"
  std::string Value;    // as written, quotes and escapes included
};

// The directives in file order; comment and blank lines are left out. A line that is
// neither a section, a comment nor "Key=Value" is kept with an empty key, so a check for
// "every line is a directive" sees it.
inline std::vector<TUnitDirective> ReadUnitDirectives(std::string_view text) {
  std::vector<TUnitDirective> directives;
  std::string section;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      directives.push_back({section, "", line});
      continue;
    }
    directives.push_back({section, line.substr(0, equals), line.substr(equals + 1)});
  }
  return directives;
}

// Every value `key` has in `section`, in file order.
inline std::vector<std::string> UnitValues(const std::vector<TUnitDirective>& directives, const std::string& section,
                                           const std::string& key) {
  std::vector<std::string> values;
  for (const TUnitDirective& d : directives) {
    if (d.Section == section && d.Key == key) values.push_back(d.Value);
  }
  return values;
}

// The words of a value as systemd takes them apart: blanks separate words, double or
// single quotes keep blanks inside one, a backslash takes the next character as it is;
// then "%%" is one "%" (any other specifier is refused: nullopt). nullopt for an
// unterminated quote.
inline std::optional<std::vector<std::string>> UnitWords(std::string_view value) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (true) {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    if (i == value.size()) break;
    std::string raw;
    char quote = 0;
    for (; i < value.size(); ++i) {
      const char c = value[i];
      if (c == '\\') {
        if (++i == value.size()) return std::nullopt;
        raw += value[i];
      } else if (quote != 0) {
        if (c == quote) quote = 0;
        else raw += c;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == ' ' || c == '\t') {
        break;
      } else {
        raw += c;
      }
    }
    if (quote != 0) return std::nullopt;
    std::string word;
    for (std::size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] == '%') {
        if (k + 1 == raw.size() || raw[k + 1] != '%') return std::nullopt;
        ++k;
      }
      word += raw[k];
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace tallyvane::test_support
