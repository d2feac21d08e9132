// The operating-system services on Win32: message box, process start, current directory, the
// ANSI code page and the real registry.
#pragma once

#include <windows.h>

#include "platform/design_types.h"
#include "platform/system.h"
#include "platform/win32/guards.h"

namespace win32 {

class Window;

// Starts the command with CreateProcessW, falling back to the shell when the program needs
// elevation; `owner` parents the elevation prompt. Throws platform::Failure when nothing started.
void startCommand(const platform::Command& command, HWND owner);

// A DLL of the system folder by its full path: the working directory is the disc's, and no DLL
// lying there may stand in for it. Null when it cannot be loaded.
ModulePtr loadSystemLibrary(const wchar_t* name);

// A function of a loaded DLL by name, as its declaration's type; null when either is missing.
template <class Function>
Function libraryFunction(const ModulePtr& module, const char* name) {
  return module ? reinterpret_cast<Function>(
                      reinterpret_cast<void*>(GetProcAddress(module.get(), name)))
                : nullptr;
}

// The default value of a key, whole and in the ANSI code page, through advapi32's functions bound
// at the first call; a REG_EXPAND_SZ comes expanded, as the shell expands it. Written into
// `buffer` as System::regQueryValueA writes it. Throws platform::Failure when advapi32 cannot be
// reached.
std::int32_t queryValueA(platform::RootKey root, const char* subKey, std::string& buffer);

class System final : public platform::System {
 public:
  explicit System(const platform::FormDesign& design) : design_(design) {}
  // The visible menu window, which owns the message box.
  void setOwner(Window* owner) { owner_ = owner; }

  platform::Conventions conventions() const noexcept override;
  // Modal over the menu, so the handler waits here until it is dismissed. The menu is held
  // meanwhile, and has the keyboard focus again afterwards.
  void msgBox(std::u16string_view prompt) override;
  void shell(const platform::Command& command) override;
  [[noreturn]] void end() override;
  std::u16string curDir() override;
  std::u16string pageUrl(std::u16string_view path) override;
  std::string toAnsi(std::u16string_view text) override;
  std::u16string fromAnsi(std::string_view bytes) override;
  std::int32_t regQueryValueA(platform::RootKey root, const char* subKey,
                              std::string& buffer) override;

 private:
  HWND ownerHandle() const;

  const platform::FormDesign& design_;
  Window* owner_ = nullptr;
};

// char16_t and wchar_t are both UTF-16 code units here.
inline const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
inline wchar_t* wide(std::u16string& text) {
  return reinterpret_cast<wchar_t*>(text.data());
}

}  // namespace win32
