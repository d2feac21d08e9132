// Form1's design: every value of the window, its controls and the program file's version block.
#pragma once

#include <array>
#include <string_view>

#include "platform/design_types.h"

namespace program {

using platform::LabelDesign;
using platform::Role;

// clang-format off
inline constexpr std::array<LabelDesign, 5> kPrompts{{
  //  caption               role               left    top    width  height  tab
  {u"Product Info",         Role::Link,        3840,  1200,  2775,  375,    0},
  {u"ZEPA's Website",       Role::Link,        3840,  1800,  2775,  375,    1},
  {u"Install the Eval",     Role::PushButton,  3840,  2400,  2775,  375,    2},
  {u"What's New!",          Role::Link,        3840,  3000,  2775,  375,    3},
  {u"Exit",                 Role::PushButton,  3840,  3600,  2775,  375,    4},
}};

inline constexpr platform::FormDesign kForm1{
  .caption            = u"Welcome to PIXAVERA Eval CD-Rom",   // title bar
  .applicationTitle   = u"PIXAVERA Eval Front End",           // message boxes
  .clientWidth        = 6615,                                 // twips (441 px at 96 dpi)
  .clientHeight       = 5295,                                 // twips (353 px at 96 dpi)
  .backColour         = 0xC0C0C0,                             // seen only if the picture is not fitted
  .mousePointer       = platform::kPointerDefault,            // the window's pointer
  .image = {
    .rect             = {0, 0, 6525, 5205},                   // fitted on load; drawn stretched
    .mousePointer     = platform::kPointerDefault,
  },
  .labels             = kPrompts,                             // lblPrompt, indices 0..4
  .labelFont = {
    .families         = "MS Sans Serif,Liberation Sans",      // first face that exists wins
    .points           = 18,                                   // 24 px at 96 dpi
    .weight           = 400,                                  // normal
    .charset          = 0,                                    // Western
    .italic = false, .underline = false, .strikeout = false,
  },
  .labelMousePointer  = platform::kPointerCustom,             // the hand cursor
  .labelDefaultColour = 0x80000012,                           // the system's label text colour
  .handCursor         = {32, 32, 12, 6},                      // size, hotspot at the finger tip
  .version = {
    .fileVersion        = {1, 0, 0, 0},
    .productVersion     = {1, 0, 0, 0},
    .comments           = u"PIXAVERA Eval Front End",
    .companyName        = u"ZEPA Technologies, Inc.",
    .fileDescription    = u"PIXAVERA Eval Front End",
    .productName        = u"PIXAVERA Eval Front End",
    .fileVersionText    = u"1.00",
    .productVersionText = u"1.00",
    .internalName       = u"evalmenu",
    .originalFilename   = u"evalmenu.exe",
  },
};
// clang-format on

}  // namespace program
