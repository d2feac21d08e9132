// Embedded images decoded with gdk-pixbuf: the picture (ahead.cpp), the window's icon
// (window.cpp) and the hand cursor (cursor.cpp).
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <span>

#include "platform/gtk/guards.h"

namespace gtk {

// Decodes embedded bytes with an explicit loader type ("jpeg", "ico"), so that no MIME
// database is needed. Null when they cannot be decoded. With the size it is drawn at, a picture
// of twice that or more is decoded at that size.
GObjectPtr<GdkPixbuf> decodePixbuf(std::span<const unsigned char> bytes, const char* type,
                                   int drawnWidth = 0, int drawnHeight = 0);

}  // namespace gtk
