/*
 * Fills a runtime's canvas from that runtime's own design.
 */
#include "program/build.h"

namespace program {

void build(platform::Runtime& runtime) {
  const auto& labels = runtime.design().labels;
  // Signed, so that i can reach -1 and end the loop.
  for (auto i = static_cast<std::int16_t>(labels.size() - 1); i >= 0; --i)
    runtime.canvas().addLabel(i, labels[static_cast<std::size_t>(i)]);
  runtime.canvas().addImage(runtime.design().image);
}

}  // namespace program
