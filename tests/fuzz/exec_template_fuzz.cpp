// A desktop entry's Exec template and a URL: the words are GLib's shell words of the template with
// the field codes expanded, and the URL lands in exactly one word, whole and unsplit.
//
// Input: the template, a NUL, the URL (any bytes).
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/posix/exec_template.h"
#include "platform/posix/glib_guards.h"
#include "tests/fuzz/check.h"

namespace {

using Words = std::vector<std::string>;

// The expansion written out plainly: nothing when the template cannot be split.
std::optional<Words> expected(const std::string& execTemplate, const std::string& url) {
  if (execTemplate.find_first_not_of(" \t\n") == std::string::npos) return Words{};
  gchar** raw = nullptr;
  if (!g_shell_parse_argv(execTemplate.c_str(), nullptr, &raw, nullptr)) return std::nullopt;
  const posix::GStrvPtr shellWords(raw);

  Words words;
  bool urlPlaced = false;
  for (gchar** w = shellWords.get(); *w; ++w) {
    const std::string word = *w;
    std::string out;
    bool dropped = false;  // a field code that gave nothing
    bool kept = false;     // a character, a "%%" or the URL
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] != '%' || i + 1 == word.size()) {
        out += word[i];
        kept = true;
        continue;
      }
      const char letter = word[++i];
      const bool urlCode = letter == 'u' || letter == 'U' || letter == 'f' || letter == 'F';
      if (letter == '%') {
        out += '%';
        kept = true;
      } else if (urlCode && !urlPlaced) {
        out += url;
        urlPlaced = kept = true;
      } else {
        dropped = true;
      }
    }
    if (kept || !dropped) words.push_back(out);  // a word of dropped codes alone goes with them
  }
  if (!urlPlaced) words.push_back(url);
  return words;
}

std::optional<Words> actual(const std::string& execTemplate, const std::string& url) {
  auto words = posix::execArguments(execTemplate, url);
  if (!words) return std::nullopt;
  return *std::move(words);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string execTemplate = input.substr(0, nul);
  const std::string url = nul == std::string::npos ? "" : input.substr(nul + 1);

  const auto want = expected(execTemplate, url);
  const auto got = actual(execTemplate, url);
  if (want.has_value() != got.has_value())
    fuzz::fail(
        want ? "a template GLib splits is not a failure" : "a template GLib cannot split fails",
        {{"template", fuzz::show(execTemplate)}});
  if (!want) return 0;
  if (*got != *want)
    fuzz::fail("the words are the template's shell words with the field codes expanded",
               {{"template", fuzz::show(execTemplate)},
                {"url", fuzz::show(url)},
                {"got", fuzz::show(*got)},
                {"want", fuzz::show(*want)}});

  // A marker no shell word can hold (GLib's words end at a NUL) shows where the URL went.
  if (execTemplate.find_first_not_of(" \t\n") == std::string::npos) return 0;
  const std::string marker("\0url\0", 5);
  const Words marked = *posix::execArguments(execTemplate, marker);  // it split above
  std::size_t holders = 0, copies = 0;
  for (const auto& word : marked) {
    std::size_t n = 0;
    for (auto at = word.find(marker); at != std::string::npos; at = word.find(marker, at + 1)) ++n;
    holders += n > 0;
    copies += n;
  }
  if (holders != 1 || copies != 1)
    fuzz::fail("the URL lands exactly once, in one word",
               {{"template", fuzz::show(execTemplate)}, {"words", fuzz::show(marked)}});
  return 0;
}
