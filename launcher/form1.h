// Module1's program-wide state and Form1's event handlers.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/resume_next.h"
#include "launcher/text.h"
#include "platform/controls.h"
#include "platform/system.h"

namespace launcher {

// Written by Form_Load only.
struct Module1 {
  std::int16_t bNoBrowser = 0;  // -1 when no browser command could be read
  PaddedString<256> sRegValue;  // the registry read's buffer
  std::u16string sBrowser;      // the browser to start, by the platform's rule
  std::u16string sCdPath;       // the start directory, ending in a separator
};

inline constexpr std::u16string_view kBrowserMessage =
    u"You need to install a web browser.\r"
    u"Contact ZEPA Technologies if you would like this information in a non-HTML format.";

// The maker's home page, opened by the web site entry.
inline constexpr std::u16string_view kSiteUrl = u"http://www.zepa-technologies.com";

inline constexpr const char16_t* kBrowserSubKey = u"http\\shell\\open\\command";

class Form1 final : public platform::FormEvents {
 public:
  Form1(Module1& module1, platform::Controls& form, platform::System& system)
      : module1_(module1), form_(form), system_(system) {}

  void Form_Load() override;
  void lblPrompt_Click(std::int16_t Index) override;
  void lblPrompt_MouseMove(std::int16_t Index, std::int16_t Button, std::int16_t Shift, float x,
                           float Y) override;
  void Image1_MouseMove(std::int16_t Button, std::int16_t Shift, float x, float Y) override;

 private:
  void checkAndSet(ResumeNext& step, std::int16_t i, platform::Colour target);
  platform::Status readBrowserCommand(std::int32_t& lResult);

  // `use` on lblPrompt(i): fetching the entry and using it are one statement, so one step.
  template <class Use>
  platform::Status onEntry(std::int16_t i, Use&& use) {
    return form_.lblPrompt(i).andThen([&](platform::Entry* entry) { return use(*entry); });
  }

  Module1& module1_;
  platform::Controls& form_;
  platform::System& system_;
};

}  // namespace launcher
