// windres reads the version block from version.h's macros; the build fails where they say other
// than Form1's design.
#include <cstdint>
#include <string_view>

#include "program/form1_design.h"
#include "program/version.h"

namespace program {

namespace {

constexpr const auto& kVersion = program::kForm1.version;

constexpr bool sameVersion(const std::uint16_t (&macro)[4], const std::uint16_t (&design)[4]) {
  for (int i = 0; i < 4; ++i)
    if (macro[i] != design[i]) return false;
  return true;
}

// The macros are narrow literals, the design's texts UTF-16: equal code unit for code unit.
constexpr bool sameText(std::string_view macro, std::u16string_view design) {
  if (macro.size() != design.size()) return false;
  for (std::size_t i = 0; i < macro.size(); ++i)
    if (static_cast<unsigned char>(macro[i]) != design[i]) return false;
  return true;
}

constexpr std::uint16_t kFileVersion[] = {EVALMENU_FILEVERSION};
constexpr std::uint16_t kProductVersion[] = {EVALMENU_PRODUCTVERSION};

static_assert(sameVersion(kFileVersion, kVersion.fileVersion));
static_assert(sameVersion(kProductVersion, kVersion.productVersion));
static_assert(sameText(EVALMENU_COMMENTS, kVersion.comments));
static_assert(sameText(EVALMENU_COMPANYNAME, kVersion.companyName));
static_assert(sameText(EVALMENU_FILEDESCRIPTION, kVersion.fileDescription));
static_assert(sameText(EVALMENU_PRODUCTNAME, kVersion.productName));
static_assert(sameText(EVALMENU_FILEVERSION_TEXT, kVersion.fileVersionText));
static_assert(sameText(EVALMENU_PRODUCTVERSION_TEXT, kVersion.productVersionText));
static_assert(sameText(EVALMENU_INTERNALNAME, kVersion.internalName));
static_assert(sameText(EVALMENU_ORIGINALFILENAME, kVersion.originalFilename));

}  // namespace

}  // namespace program
