/*
 * Answers the program's requests to the operating system with Win32 calls: boxes, processes, the
 * current directory, ANSI conversion and registry reads. One registry read runs ahead on a thread
 * that the constructor starts and that fills the ahead fields. No lock guards those fields:
 * regQueryValueA and the destructor wait for the thread to end before the fields are read or
 * destroyed.
 */
#include "platform/win32/system.h"

#include <climits>
#include <cstring>
#include <string>

#include "platform/failure.h"
#include "platform/win32/window.h"

namespace win32 {

ModulePtr loadSystemLibrary(const wchar_t* name) {
  std::wstring path(MAX_PATH, L'\0');
  const UINT length = GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
  // A length that fits leaves out the NUL; a buffer too small gives the size needed instead, so a
  // result of 260 or more means no path was written.
  if (length == 0 || length >= path.size()) return nullptr;
  path.resize(length);
  path += L'\\';
  path += name;
  return ModulePtr(LoadLibraryW(path.c_str()));
}

// The thread gets `this` before the constructor returns, which works because lookup_ is declared
// last: the fields lookUp uses are initialized by then.
System::System(const platform::FormDesign& design)
    : design_(design), lookup_(CreateThread(nullptr, 0, lookUp, this, 0, nullptr)) {}

System::~System() {
  if (lookup_) WaitForSingleObject(lookup_.get(), INFINITE);
}

DWORD WINAPI System::lookUp(void* self) {
  auto* system = static_cast<System*>(self);
  const platform::Result<std::int32_t> result =
      readValueA(platform::RootKey::ClassesRoot, kBrowserKey, system->aheadValue_);
  // Where it could not be carried out, the read looks again.
  system->aheadRead_ = result.ok();
  if (result) system->aheadResult_ = *result;
  return 0;
}

platform::Conventions System::conventions() const noexcept {
  return {u'\\', platform::BrowserRule::ExePath};
}

HWND System::ownerHandle() const {
  return owner_ ? owner_->handle() : nullptr;
}

platform::Status System::msgBox(std::u16string_view prompt) {
  // A view need not end in a NUL, which MessageBoxW requires, hence the copies.
  const std::u16string text(prompt), title(design_.applicationTitle);
  int answer = 0;
  // Owned by the menu, so the menu takes no click while the box is up.
  platform::showBox(owner_ ? &owner_->runtime() : nullptr,
                    [&] { answer = MessageBoxW(ownerHandle(), wide(text), wide(title), MB_OK); });
  if (answer == 0) return platform::Failure("no message box");
  return {};
}

platform::Status System::shell(const platform::Command& command) {
  return startCommand(command, ownerHandle());
}

void System::end() {
  // Ends the lookup's thread too, with no wait for it: ~System does not run on this path.
  ExitProcess(0);
}

platform::Result<std::u16string> System::curDir() {
  std::u16string buffer(MAX_PATH, u'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), wide(buffer));
    if (length == 0) return platform::Failure("no current directory");
    // Success counts no NUL, so it is strictly less than the size. A 300-character path first
    // gives 301 against 260; the second pass, with 301 units, gives 300.
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);  // the size it needs, its NUL included
  }
}

platform::Result<std::u16string> System::pageUrl(std::u16string_view path) {
  return u"file://" + std::u16string(path);
}

platform::Result<std::string> System::toAnsi(std::u16string_view text) {
  // The conversion call rejects a zero length, so empty text is answered here.
  if (text.empty()) return std::string();
  if (text.size() > INT_MAX) return platform::Failure("text too long");
  const auto* source = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  // This call only measures; with an explicit length, no NUL is counted.
  const int needed = WideCharToMultiByte(CP_ACP, 0, source, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return platform::Failure("cannot convert to the ANSI code page");
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, source, length, bytes.data(), needed, nullptr, nullptr) !=
      needed)
    return platform::Failure("cannot convert to the ANSI code page");
  return bytes;
}

platform::Result<std::u16string> System::fromAnsi(std::string_view bytes) {
  if (bytes.empty()) return std::u16string();
  if (bytes.size() > INT_MAX) return platform::Failure("text too long");
  const int length = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return platform::Failure("cannot convert from the ANSI code page");
  std::u16string text(static_cast<std::size_t>(needed), u'\0');
  if (MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide(text), needed) != needed)
    return platform::Failure("cannot convert from the ANSI code page");
  return text;
}

std::int32_t System::regQueryValueA(platform::RootKey root, const char* subKey,
                                    std::string& buffer) {
  if (lookup_ && root == platform::RootKey::ClassesRoot && std::strcmp(subKey, kBrowserKey) == 0) {
    WaitForSingleObject(lookup_.get(), INFINITE);
    // Dropping the handle makes the answer good for one read, and leaves the destructor nothing to
    // wait for.
    lookup_.reset();
    if (aheadRead_) {
      // On any other registry result the buffer stays untouched and only the code is passed on.
      if (aheadResult_ == ERROR_SUCCESS) writeValue(aheadValue_, buffer);
      return aheadResult_;
    }
  }
  const platform::Result<std::int32_t> result = queryValueA(root, subKey, buffer);
  return result ? *result : platform::kErrorSuccess;
}

}  // namespace win32
