#include "platform/win32/cursor.h"

#include "platform/win32/resource_ids.h"

namespace win32 {

CursorPtr loadHand(HINSTANCE instance) {
  return CursorPtr(static_cast<HCURSOR>(
      LoadImageW(instance, MAKEINTRESOURCEW(IDC_HAND_CURSOR), IMAGE_CURSOR, 0, 0, 0)));
}

HCURSOR cursorFor(platform::Cursor cursor, HCURSOR hand) {
  switch (cursor) {
    case platform::Cursor::Hand:
      if (hand) return hand;
      break;
    case platform::Cursor::Hourglass:
      return LoadCursorW(nullptr, IDC_WAIT);
    case platform::Cursor::Default:
      break;
  }
  return LoadCursorW(nullptr, IDC_ARROW);
}

}  // namespace win32
