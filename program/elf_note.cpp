// The program file's version block as an ELF package-metadata note (owner "FDO"), so that
// `readelf --notes` shows it on a platform whose programs carry no version resource.
#include <array>
#include <cstddef>
#include <cstdint>

#include "program/form1_design.h"

namespace program {

namespace {

// With a null out it only counts, so the same calls can first measure the text and then write it.
// put checks no bound: the buffer must hold all that was measured.
struct JsonWriter {
  char* out;
  std::size_t size = 0;
  constexpr void put(char c) {
    if (out) out[size] = c;
    ++size;
  }
  constexpr void text(std::string_view s) {
    for (char c : s) put(c);
  }
  // Only quotes and backslashes are escaped, so the texts must hold no control characters either.
  constexpr void string(std::u16string_view s) {  // the block's texts are ASCII
    put('"');
    for (char16_t c : s) {
      if (c == u'"' || c == u'\\') put('\\');
      put(static_cast<char>(c));
    }
    put('"');
  }
  constexpr void version(const std::uint16_t (&v)[4]) {
    put('"');
    for (int i = 0; i < 4; ++i) {
      if (i) put('.');
      const unsigned n = v[i];
      // Each test drops a leading zero but keeps inner ones: 105 gives "105", and 0 still gives
      // "0". Five digits cover a 16-bit value.
      if (n >= 10000) put(static_cast<char>('0' + n / 10000 % 10));
      if (n >= 1000) put(static_cast<char>('0' + n / 1000 % 10));
      if (n >= 100) put(static_cast<char>('0' + n / 100 % 10));
      if (n >= 10) put(static_cast<char>('0' + n / 10 % 10));
      put(static_cast<char>('0' + n % 10));
    }
    put('"');
  }
};

// Both passes run this one function, so the measured size and the bytes written cannot differ.
constexpr void writeVersionJson(JsonWriter& w) {
  const auto& v = program::kForm1.version;
  w.text("{\"name\":");
  w.string(v.internalName);
  w.text(",\"version\":");
  w.string(v.fileVersionText);
  w.text(",\"fileVersionNumeric\":");
  w.version(v.fileVersion);
  w.text(",\"productVersionNumeric\":");
  w.version(v.productVersion);
  w.text(",\"Comments\":");
  w.string(v.comments);
  w.text(",\"CompanyName\":");
  w.string(v.companyName);
  w.text(",\"FileDescription\":");
  w.string(v.fileDescription);
  w.text(",\"ProductName\":");
  w.string(v.productName);
  w.text(",\"FileVersion\":");
  w.string(v.fileVersionText);
  w.text(",\"ProductVersion\":");
  w.string(v.productVersionText);
  w.text(",\"InternalName\":");
  w.string(v.internalName);
  w.text(",\"OriginalFilename\":");
  w.string(v.originalFilename);
  w.put('}');
}

constexpr std::size_t jsonSize() {
  JsonWriter w{nullptr};
  writeVersionJson(w);
  return w.size + 1;  // with its NUL
}

constexpr std::size_t kDescSize = jsonSize();

// The name fills its 4 bytes exactly; desc is rounded up to a multiple of 4, as 301 bytes would
// take 304.
struct PackageNote {
  std::uint32_t nameSize, descSize, type;
  char name[4];
  std::array<char, (kDescSize + 3) / 4 * 4> desc;
};

// descSize is the length before padding. The empty braces zero desc, which supplies the NUL and
// the padding that the writer never puts.
constexpr PackageNote makeNote() {
  PackageNote note{4, static_cast<std::uint32_t>(kDescSize), 0xcafe1a7e, {'F', 'D', 'O', '\0'}, {}};
  JsonWriter w{note.desc.data()};
  writeVersionJson(w);
  return note;
}

// Nothing refers to the note, so "used" keeps the compiler from dropping it.
[[gnu::section(".note.package"), gnu::used, gnu::aligned(4)]] constexpr PackageNote kPackageNote =
    makeNote();

}  // namespace

}  // namespace program
