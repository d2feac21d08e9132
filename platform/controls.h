// The window and its controls as the handlers see them. Every operation reports a failure in
// its result.
#pragma once

#include <cstdint>

#include "platform/failure.h"
#include "platform/types.h"

namespace platform {

// One entry of the label array, fetched for a single read or write.
class Entry {
 public:
  virtual Result<Colour> foreColor() const = 0;
  virtual Status setForeColor(Colour colour) = 0;
  virtual Status setMousePointer(MousePointer pointer) = 0;

 protected:
  ~Entry() = default;
};

class Controls {
 public:
  // Image1, in twips.
  virtual Status setImage1Top(float value) = 0;
  virtual Status setImage1Left(float value) = 0;
  virtual Status setImage1Width(float value) = 0;
  virtual Status setImage1Height(float value) = 0;

  // Form1: the client area in twips, and the window's own pointer.
  virtual Result<float> scaleWidth() const = 0;
  virtual Result<float> scaleHeight() const = 0;
  virtual Status setMousePointer(MousePointer pointer) = 0;

  // lblPrompt.
  virtual Result<std::int16_t> lblPromptCount() const = 0;
  // Never null where it succeeds; a failure where the array has no such entry.
  virtual Result<Entry*> lblPrompt(std::int16_t index) = 0;

 protected:
  ~Controls() = default;
};

// The events that have handlers.
class FormEvents {
 public:
  virtual void Form_Load() = 0;
  virtual void lblPrompt_Click(std::int16_t Index) = 0;
  virtual void lblPrompt_MouseMove(std::int16_t Index, std::int16_t Button, std::int16_t Shift,
                                   float x, float Y) = 0;
  virtual void Image1_MouseMove(std::int16_t Button, std::int16_t Shift, float x, float Y) = 0;

 protected:
  ~FormEvents() = default;
};

}  // namespace platform
