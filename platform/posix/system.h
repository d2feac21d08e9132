// The operating-system services on a POSIX desktop: the current directory, the registered http
// handler standing in for the registry, and starting programs without a shell.
#pragma once

#include <string>
#include <vector>

#include "platform/system.h"

namespace posix {

// The registry stand-in's one key: the desktop's default http handler's Exec line.
std::int32_t queryBrowserCommand(platform::RootKey root, const char* subKey, char* buffer,
                                 std::int32_t& size);

// Starts argv[0] (searched on PATH when `searchPath`) in `directory`, detached in its own session,
// with no descriptor of ours and `extraEnvironment` added. Throws platform::Failure when it cannot
// be started. The child is reaped from the default GLib main context.
int spawnDetached(const std::vector<std::string>& argv, const std::string& directory,
                  bool searchPath, const std::vector<std::string>& extraEnvironment);

class System : public platform::System {
 public:
  platform::Conventions conventions() const override;
  void shell(const platform::Command& command) override;
  [[noreturn]] void end() override;
  std::u16string curDir() override;
  std::u16string pageUrl(std::u16string_view path) override;
  std::string toAnsi(std::u16string_view text) override;
  std::u16string fromAnsi(std::string_view bytes) override;
  std::int32_t regQueryValueA(platform::RootKey root, const char* subKey, char* buffer,
                              std::int32_t& size) override;

 protected:
  ~System() = default;
  // Variables that let the started program's window take the focus.
  virtual std::vector<std::string> launchEnvironment(const std::string&) { return {}; }
};

}  // namespace posix
