// The shape of a window design: plain data that the program fills in and the run time builds from.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/types.h"

namespace platform {

struct FontDesign {
  std::string_view families;  // fallback list, first that exists wins
  float points;
  int weight;
  int charset;
  bool italic, underline, strikeout;
};

struct LabelDesign {
  std::u16string_view caption;
  Role role;                       // as assistive technology presents it
  float left, top, width, height;  // twips
  int tabIndex;                    // the tab sequence, which assistive technology follows
};

struct ImageDesign {
  TwipRect rect;  // as designed, before the load handler fits it; drawn stretched to it
  MousePointer mousePointer;
};

struct VersionBlock {
  std::uint16_t fileVersion[4];
  std::uint16_t productVersion[4];
  std::u16string_view comments, companyName, fileDescription, productName;
  std::u16string_view fileVersionText, productVersionText, internalName, originalFilename;
};

struct FormDesign {
  std::u16string_view caption;
  std::u16string_view applicationTitle;  // borne by message boxes
  float clientWidth, clientHeight;       // twips
  Colour backColour;
  MousePointer mousePointer;
  ImageDesign image;
  std::span<const LabelDesign> labels;  // indices 0..n-1
  FontDesign labelFont;
  MousePointer labelMousePointer;
  Colour labelDefaultColour;  // before the load handler paints them
  struct {
    int width, height, hotX, hotY;
  } handCursor;
  VersionBlock version;
};

}  // namespace platform
