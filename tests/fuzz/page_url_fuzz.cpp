// The page URL of any absolute path: a file URL with nothing in it that a browser would read as
// more than the path, which GLib turns back into the same bytes.
//
// Input: the path's bytes after its leading "/", up to a NUL (a path cannot hold one).
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/failure.h"
#include "platform/posix/glib_guards.h"
#include "platform/posix/system.h"
#include "platform/utf.h"
#include "tests/fuzz/check.h"

namespace {

struct PageSystem final : posix::System {
  platform::Status msgBox(std::u16string_view) override { return {}; }
};

bool isHex(char c) {
  return g_ascii_isxdigit(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  const std::string path = "/" + input.substr(0, input.find('\0'));

  PageSystem system;
  const auto made = system.pageUrl(platform::utf::fromBytesEscaped(path));
  if (!made)
    fuzz::fail("an absolute path has a page URL",
               {{"path", fuzz::show(path)}, {"error", made.failure().what()}});
  const std::u16string url16 = *made;
  const std::string url = platform::utf::toUtf8(url16);
  if (url.rfind("file://", 0) != 0)
    fuzz::fail("the page URL is a file URL",
               {{"path", fuzz::show(path)}, {"url", fuzz::show(url)}});
  for (std::size_t i = 0; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    const bool percentCode =
        c == '%' && i + 2 < url.size() && isHex(url[i + 1]) && isHex(url[i + 2]);
    if (c <= ' ' || c >= 0x7F || c == '#' || c == '?' || (c == '%' && !percentCode))
      fuzz::fail("no raw blank, control, non-ASCII, '#', '?' or lone '%' in the page URL",
                 {{"path", fuzz::show(path)}, {"url", fuzz::show(url)}});
  }

  posix::GErrorOut error;
  gchar* host = nullptr;
  const posix::GCharPtr back(g_filename_from_uri(url.c_str(), &host, error.out()));
  const posix::GCharPtr hostOwner(host);
  if (!back)
    fuzz::fail("GLib reads the page URL", {{"url", fuzz::show(url)}, {"error", error.message()}});
  if (host || back.get() != path)
    fuzz::fail(
        "the page URL names the path, byte for byte, on this host",
        {{"path", fuzz::show(path)}, {"url", fuzz::show(url)}, {"back", fuzz::show(back.get())}});
  return 0;
}
