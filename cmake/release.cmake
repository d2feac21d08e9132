# The Release build type makes the programs that go onto the disc, which are read from a slow
# optical drive at every start: it trades speed for size. Other build types are left as they are.
# Included from CMakeLists.txt after the warning options, before any target.

# -Os in place of CMake's -O3. The sections let the linker drop what nothing calls, also in the
# statically linked runtime. CMAKE_CXX_FLAGS_RELEASE is on the link line too, where LTO compiles.
string(REGEX REPLACE "(^| )-O[0-9s]?( |$)" " " CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
string(APPEND CMAKE_CXX_FLAGS_RELEASE " -Os -ffunction-sections -fdata-sections")
# No run-time type information: nothing asks for a type by name, and its tables and their
# relocations cost every polymorphic class.
string(APPEND CMAKE_CXX_FLAGS_RELEASE " -fno-rtti")
# No unwind tables either: without exceptions nothing unwinds.
string(APPEND CMAKE_CXX_FLAGS_RELEASE " -fno-asynchronous-unwind-tables")
string(APPEND CMAKE_EXE_LINKER_FLAGS_RELEASE " -Wl,--gc-sections")

if(CMAKE_BUILD_TYPE STREQUAL "Release")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT evalmenu_ipo OUTPUT evalmenu_ipo_output LANGUAGES CXX)
  if(evalmenu_ipo)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
    # LTO compiles again at link time, where the compile options' -Werror does not reach.
    get_directory_property(evalmenu_warnings COMPILE_OPTIONS)
    list(FILTER evalmenu_warnings INCLUDE REGEX "^-W")
    add_link_options(${evalmenu_warnings})
    # One partition: GCC 12 (MinGW-w64) dies with an internal error in binds_to_current_def_p
    # when it splits this program, which is small enough to compile whole anyway.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      add_link_options(-flto-partition=one)
    endif()
  else()
    message(STATUS "Release without LTO: ${evalmenu_ipo_output}")
  endif()
endif()

# The Linux program links in what it uses of the C++ runtime (program/cxx_runtime.cpp brings
# its own new and delete; no exceptions, so no unwinder). Taking libstdc++ from the system would
# load its whole shared library, whose relocated data and pages touched at load came to about
# 1 MB of the menu's resident memory, and which the GTK libraries do not load.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT WIN32)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_RELEASE " -static-libstdc++")
  # Calls into the libraries through the GOT, bound at load: no PLT (4 KB). One read-only segment
  # for code and data, where separate ones are each padded to a page.
  string(APPEND CMAKE_CXX_FLAGS_RELEASE " -fno-plt")
  string(APPEND CMAKE_EXE_LINKER_FLAGS_RELEASE " -Wl,-z,now -Wl,-z,noseparate-code")
endif()
