# Cross build for 32-bit Windows: the program on the disc, which runs on 32-bit and 64-bit
# Windows and on Windows on ARM.
set(MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
