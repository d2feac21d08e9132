#include "launcher/form1.h"

namespace launcher {

using platform::kBlack;
using platform::kBlue;

// Read, and write only when the colour differs. A failing read counts as differing.
void Form1::checkAndSet(ResumeNext& step, std::int16_t i, platform::Colour target) {
  bool differs = true;
  step([&] {
    return onEntry(i, [&](platform::Entry& entry) {
      return entry.foreColor().andThen(
          [&](platform::Colour colour) { differs = colour != target; });
    });
  });
  if (differs)
    step([&] {
      return onEntry(i, [&](platform::Entry& entry) { return entry.setForeColor(target); });
    });
}

// Index arithmetic is done in int, so no bound or step can leave the 16-bit range.
void Form1::lblPrompt_MouseMove(std::int16_t Index, std::int16_t, std::int16_t, float, float) {
  ResumeNext step;  // silent
  checkAndSet(step, Index, kBlue);
  for (int i = Index - 1; i >= 0; --i) checkAndSet(step, static_cast<std::int16_t>(i), kBlack);
  std::int16_t count = 0;  // an unreadable count walks nothing
  step([&] { return form_.lblPromptCount().into(count); });
  for (int i = Index + 1; i <= count - 1; ++i)
    checkAndSet(step, static_cast<std::int16_t>(i), kBlack);
}

void Form1::Image1_MouseMove(std::int16_t, std::int16_t, float, float) {
  ResumeNext step;  // silent
  std::int16_t count = 0;
  step([&] { return form_.lblPromptCount().into(count); });
  for (int i = 0; i <= count - 1; ++i) checkAndSet(step, static_cast<std::int16_t>(i), kBlack);
}

}  // namespace launcher
