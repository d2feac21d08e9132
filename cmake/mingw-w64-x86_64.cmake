# Cross build for 64-bit Windows; the disc carries the 32-bit build (mingw-w64-i686.cmake).
set(MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
