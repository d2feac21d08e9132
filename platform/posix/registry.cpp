/*
 * Answers a single registry key, the http open command, from the desktop's default http handler;
 * any other root or key is reported as not found.
 */
#include <gio/gio.h>
#include <strings.h>

#include <cstring>

#include "platform/posix/glib_guards.h"
#include "platform/posix/system.h"

namespace posix {

GObjectPtr<GAppInfo> defaultHttpHandler() {
  return GObjectPtr<GAppInfo>(g_app_info_get_default_for_uri_scheme("http"));
}

std::int32_t queryBrowserCommand(platform::RootKey root, const char* subKey, std::string& buffer,
                                 GObjectPtr<GAppInfo>* handler, const HandlerLookup& lookup) {
  // Registry key names are case-insensitive.
  if (root != platform::RootKey::ClassesRoot || !subKey ||
      strcasecmp(subKey, "http\\shell\\open\\command") != 0)
    return platform::kErrorFileNotFound;
  // Held until the copy is made, because the command line belongs to the handler object.
  GObjectPtr<GAppInfo> found = lookup();
  const char* command = found ? g_app_info_get_commandline(found.get()) : nullptr;
  if (!command) return platform::kErrorFileNotFound;
  const std::size_t length = std::strlen(command);
  if (length + 1 > buffer.size()) buffer.resize(length + 1);
  // Copies the terminating null too. A longer buffer keeps its size, so the text ends at the null,
  // not at size().
  buffer.replace(0, length + 1, command, length + 1);
  if (handler) *handler = std::move(found);
  return platform::kErrorSuccess;
}

}  // namespace posix
