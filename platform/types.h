// Value types shared by the handlers, the control run time and the back-ends.
#pragma once

#include <cstdint>

namespace platform {

// 0x00BBGGRR, compared as a whole.
using Colour = std::uint32_t;
inline constexpr Colour kBlack = 0x000000;
inline constexpr Colour kBlue = 0xFF0000;

// A colour with the top bit set names a system colour; the only one used is the label text colour.
inline constexpr Colour displayColour(Colour colour) {
  return (colour & 0x80000000u) ? kBlack : (colour & 0x00FFFFFFu);
}

// Mouse pointer codes.
using MousePointer = std::int16_t;
inline constexpr MousePointer kPointerDefault = 0;
inline constexpr MousePointer kPointerHourglass = 11;
inline constexpr MousePointer kPointerCustom = 99;  // the control's own cursor image

// What a back-end actually shows.
enum class Cursor { Default, Hourglass, Hand };

// What a control is to assistive technology.
enum class Role { Link, PushButton };

// Lengths of the design, in twips (1/1440 inch).
struct TwipRect {
  float left = 0, top = 0, width = 0, height = 0;
};

// Client-area pixels; right and bottom edges exclusive.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
  bool operator==(const PixelRect&) const = default;
};

}  // namespace platform
