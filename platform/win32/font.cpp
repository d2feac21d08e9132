#include "platform/win32/font.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace win32 {

namespace {

// One name of the list, without the blanks around it.
std::wstring faceName(std::string_view family) {
  const std::size_t first = family.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  family = family.substr(first, family.find_last_not_of(' ') - first + 1);
  return std::wstring(family.begin(), family.end());  // the design's face names are ASCII
}

int CALLBACK noteFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;  // one is enough
}

bool systemHas(HDC dc, const std::wstring& face, BYTE charset) {
  LOGFONTW wanted{};
  wanted.lfCharSet = charset;
  face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
  bool found = false;
  EnumFontFamiliesExW(dc, &wanted, noteFound, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

std::wstring firstFamilyPresent(std::string_view families, BYTE charset) {
  const WindowDc screen(nullptr);
  std::wstring first;
  for (std::size_t at = 0; at <= families.size();) {
    const std::size_t comma = std::min(families.find(',', at), families.size());
    std::wstring face = faceName(families.substr(at, comma - at));
    at = comma + 1;
    if (face.empty() || face.size() >= LF_FACESIZE) continue;
    if (screen.get() && systemHas(screen.get(), face, charset)) return face;
    if (first.empty()) first = std::move(face);
  }
  return first;
}

}  // namespace

FontPtr captionFont(const platform::FontDesign& font, double dpi) {
  const BYTE charset = static_cast<BYTE>(font.charset);
  const std::wstring face = firstFamilyPresent(font.families, charset);
  // A negative height asks for the em, not the cell, as points do.
  const int height = -static_cast<int>(std::lround(font.points * dpi / 72.0));
  return FontPtr(CreateFontW(height, 0, 0, 0, font.weight, font.italic, font.underline,
                             font.strikeout, charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face.c_str()));
}

}  // namespace win32
