// What a fuzz target does when a property does not hold: say which, show the values, and abort,
// so that libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline std::string show(std::string_view bytes) {
  std::string out = "\"";
  for (const unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

inline std::string show(std::u16string_view text) {
  std::string out = "u\"";
  for (const char16_t u : text) {
    if (u >= 0x20 && u < 0x7F && u != u'"' && u != u'\\') {
      out.push_back(static_cast<char>(u));
    } else {
      char hex[12];
      std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(u));
      out += hex;
    }
  }
  return out + "\"";
}

inline std::string show(const std::vector<std::string>& words) {
  std::string out = "{";
  for (const auto& w : words) out += (out.size() > 1 ? ", " : "") + show(w);
  return out + "}";
}

// Each `values` entry is a label and an already shown value.
[[noreturn]] inline void fail(const char* property,
                              std::initializer_list<std::pair<const char*, std::string>> values) {
  std::fprintf(stderr, "\nproperty does not hold: %s\n", property);
  for (const auto& [label, value] : values)
    std::fprintf(stderr, "  %s: %s\n", label, value.c_str());
  std::abort();
}

}  // namespace fuzz
