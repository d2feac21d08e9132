#include "platform/posix/exec_template.h"

#include <optional>

#include "platform/failure.h"
#include "platform/posix/glib_guards.h"

namespace posix {

namespace {

// One word with its field codes expanded: the first file or URL code of the whole line becomes
// the URL, "%%" a percent sign, any other code nothing. Null for a word that was only codes
// that gave nothing.
std::optional<std::string> expandWord(const char* word, const std::string& url, bool& urlPlaced) {
  std::string out;
  bool hadCode = false, urlHere = false;
  for (const char* c = word; *c; ++c) {
    if (*c != '%' || !c[1]) {
      out.push_back(*c);
      continue;
    }
    const char code = *++c;
    if (code == '%') {
      out.push_back('%');
      continue;
    }
    hadCode = true;
    const bool takesUrl = code == 'u' || code == 'U' || code == 'f' || code == 'F';
    if (takesUrl && !urlPlaced) {
      out += url;
      urlPlaced = urlHere = true;
    }
  }
  if (out.empty() && hadCode && !urlHere)
    return std::nullopt;  // the word of even an empty URL stays
  return out;
}

}  // namespace

platform::Result<std::vector<std::string>> execArguments(const std::string& execTemplate,
                                                         const std::string& url) {
  if (execTemplate.find_first_not_of(" \t\n") == std::string::npos)
    return std::vector<std::string>();
  gchar** raw = nullptr;
  GErrorOut error;
  if (!g_shell_parse_argv(execTemplate.c_str(), nullptr, &raw, error.out()))
    return platform::Failure(std::string("cannot split the browser command: ") + error.message());
  const GStrvPtr words(raw);

  std::vector<std::string> args;
  bool urlPlaced = false;
  for (gchar** word = words.get(); *word; ++word)
    if (auto expanded = expandWord(*word, url, urlPlaced)) args.push_back(std::move(*expanded));
  if (!urlPlaced) args.push_back(url);
  return args;
}

}  // namespace posix
