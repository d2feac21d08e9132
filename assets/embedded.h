// The assets held inside the program, so that showing the window reads no file.
#pragma once

#include <cstddef>
#include <span>

namespace assets {

extern const unsigned char picture_jpg[];
extern const std::size_t picture_jpg_size;
extern const unsigned char program_ico[];
extern const std::size_t program_ico_size;
extern const unsigned char hand_cur[];
extern const std::size_t hand_cur_size;

inline std::span<const unsigned char> picture() {
  return {picture_jpg, picture_jpg_size};
}
inline std::span<const unsigned char> programIcon() {
  return {program_ico, program_ico_size};
}
inline std::span<const unsigned char> handCursor() {
  return {hand_cur, hand_cur_size};
}

}  // namespace assets
