#include "program/build.h"

namespace program {

void build(platform::Form& form) {
  const auto& labels = form.design().labels;
  for (auto i = static_cast<std::int16_t>(labels.size() - 1); i >= 0; --i)
    form.addLabel(i, labels[static_cast<std::size_t>(i)]);
  form.addImage(form.design().image);
}

}  // namespace program
