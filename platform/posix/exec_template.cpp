#include "platform/posix/exec_template.h"

#include "platform/failure.h"
#include "platform/posix/glib_guards.h"

namespace posix {

std::vector<std::string> execArguments(const std::string& execTemplate, const std::string& url) {
  if (execTemplate.find_first_not_of(" \t\n") == std::string::npos) return {};
  gchar** raw = nullptr;
  GErrorOut error;
  if (!g_shell_parse_argv(execTemplate.c_str(), nullptr, &raw, error.out()))
    throw platform::Failure(std::string("cannot split the browser command: ") + error.message());
  const GStrvPtr words(raw);

  std::vector<std::string> args;
  bool urlPlaced = false;
  for (gchar** word = words.get(); *word; ++word) {
    std::string out;
    bool hadCode = false, urlHere = false;
    for (const char* c = *word; *c; ++c) {
      if (*c != '%' || !c[1]) {
        out.push_back(*c);
        continue;
      }
      const char code = *++c;
      if (code == '%') {
        out.push_back('%');
      } else {
        hadCode = true;
        if ((code == 'u' || code == 'U' || code == 'f' || code == 'F') && !urlPlaced) {
          out += url;
          urlPlaced = urlHere = true;
        }
      }
    }
    if (!out.empty() || !hadCode || urlHere) args.push_back(std::move(out));  // even an empty URL
  }
  if (!urlPlaced) args.push_back(url);
  return args;
}

}  // namespace posix
