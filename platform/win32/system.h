// The operating-system services on Win32: message box, process start, current directory, the
// ANSI code page and the real registry.
#pragma once

#include <windows.h>

#include <cstdint>
#include <new>
#include <string>

#include "platform/design_types.h"
#include "platform/system.h"
#include "platform/win32/guards.h"

namespace win32 {

class Window;

// Starts the command with CreateProcessW, falling back to the shell when the program needs
// elevation; `owner` parents the elevation prompt. A failure where nothing started.
platform::Status startCommand(const platform::Command& command, HWND owner);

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

// A value made at its first use, by whichever thread comes first, through Win32's one-time
// initialization; declared constinit at namespace scope, and never destroyed (a library bound
// stays loaded for the rest of the run). For the libraries bound late: a function's static
// would link in the C++ runtime's guard, which throws, and with it the whole exception
// machinery.
template <class T>
class Once {
 public:
  constexpr Once() {}
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;

  // The value `make()` returned at the first call; later calls wait for it and take it.
  template <class Make>
  const T& get(Make make) {
    Context<Make> context{this, &make};
    InitOnceExecuteOnce(&once_, &Once::run<Make>, &context, nullptr);
    return *std::launder(reinterpret_cast<const T*>(storage_));
  }

 private:
  template <class Make>
  struct Context {
    Once* self;
    Make* make;
  };

  template <class Make>
  static BOOL CALLBACK run(PINIT_ONCE, PVOID parameter, PVOID*) {
    const auto* context = static_cast<Context<Make>*>(parameter);
    new (context->self->storage_) T((*context->make)());
    return TRUE;
  }

  INIT_ONCE once_ = INIT_ONCE_STATIC_INIT;
  alignas(T) unsigned char storage_[sizeof(T)]{};
};

// The default value of a key, whole and in the ANSI code page, ending in its NUL, through
// advapi32's functions bound at the first call; a REG_EXPAND_SZ comes expanded, as the shell
// expands it. The registry's result, and `value` where that is ERROR_SUCCESS; a failure where
// the read cannot be carried out (advapi32 cannot be reached, the expansion fails).
platform::Result<std::int32_t> readValueA(platform::RootKey root, const char* subKey,
                                          std::string& value);
// Such a value written over the start of `buffer`, which it lengthens where it does not fit.
void writeValue(const std::string& value, std::string& buffer);
// readValueA into `buffer` as System::regQueryValueA writes it.
platform::Result<std::int32_t> queryValueA(platform::RootKey root, const char* subKey,
                                           std::string& buffer);

// The key of the browser's command, as Form_Load reads it.
inline constexpr char kBrowserKey[] = "http\\shell\\open\\command";

class System final : public platform::System {
 public:
  // Starts reading the browser's command (kBrowserKey) on a thread of its own, so that it is in
  // by the time Form_Load reads it: that read takes its answer, waiting for it where it is not
  // in yet. Any other read, and any later one, reads the registry afresh.
  explicit System(const platform::FormDesign& design);
  System(const System&) = delete;
  System& operator=(const System&) = delete;
  ~System();  // waits for the lookup
  // The visible menu window, which owns the message box.
  void setOwner(Window* owner) { owner_ = owner; }

  platform::Conventions conventions() const noexcept override;
  // Modal over the menu, so the handler waits here until it is dismissed. The menu is held
  // meanwhile, and has the keyboard focus again afterwards.
  platform::Status msgBox(std::u16string_view prompt) override;
  platform::Status shell(const platform::Command& command) override;
  [[noreturn]] void end() override;
  platform::Result<std::u16string> curDir() override;
  platform::Result<std::u16string> pageUrl(std::u16string_view path) override;
  platform::Result<std::string> toAnsi(std::u16string_view text) override;
  platform::Result<std::u16string> fromAnsi(std::string_view bytes) override;
  // A read that cannot be carried out leaves `buffer` as it was and gives ERROR_SUCCESS: the
  // handler's step over a call that fails, which leaves its result zero.
  std::int32_t regQueryValueA(platform::RootKey root, const char* subKey,
                              std::string& buffer) override;

 private:
  HWND ownerHandle() const;
  static DWORD WINAPI lookUp(void* self);

  const platform::FormDesign& design_;
  Window* owner_ = nullptr;
  // Written by the lookup's thread alone until it has ended.
  std::int32_t aheadResult_ = 0;
  std::string aheadValue_;
  bool aheadRead_ = false;  // false: the read could not be carried out
  HandlePtr lookup_;        // the lookup ahead, until a read takes its answer
};

// char16_t and wchar_t are both UTF-16 code units here.
inline const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
inline wchar_t* wide(std::u16string& text) {
  return reinterpret_cast<wchar_t*>(text.data());
}

}  // namespace win32
