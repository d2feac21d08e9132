# Writes OUT, a C++ source defining the bytes of INPUT as NAME (in namespace assets).
# With FIRST_ICON, INPUT is an icon file of which only the first image is kept.
file(READ "${INPUT}" hex HEX)
if(FIRST_ICON)
  function(le32 at out)  # the little-endian 32-bit number at byte AT
    math(EXPR from "${at} * 2")
    string(SUBSTRING "${hex}" ${from} 8 word)
    string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" word "${word}")
    math(EXPR value "0x${word}")
    set(${out} ${value} PARENT_SCOPE)
  endfunction()
  le32(14 image_size)
  le32(18 image_at)
  math(EXPR from "${image_at} * 2")
  math(EXPR length "${image_size} * 2")
  string(SUBSTRING "${hex}" ${from} ${length} image)
  string(SUBSTRING "${hex}" 12 24 entry)  # the first entry up to its offset
  set(hex "000001000100${entry}16000000${image}")  # one image, right behind its entry
endif()
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp" "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\nnamespace assets {\nextern const unsigned char ${NAME}[];\nextern const std::size_t ${NAME}_size;\nconst unsigned char ${NAME}[] = {\n${bytes}\n};\nconst std::size_t ${NAME}_size = ${size};\n}  // namespace assets\n")
file(RENAME "${OUT}.tmp" "${OUT}")
