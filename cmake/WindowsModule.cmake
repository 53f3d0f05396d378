# The 64-bit Windows VST3 module, cross-built with mingw-w64 (cmake/mingw-w64-x86_64.cmake).
# Included by the top-level CMakeLists.txt after the plug-in targets exist.

set(CALVERIN_WINDOWS_DEPS "" CACHE PATH
    "Prefix with libpng, libjpeg and FFTW built for mingw-w64 (scripts/maintainer/windows-build.sh makes it)")

foreach(_calverin_needed include/png.h include/jpeglib.h include/jpegint.h lib/libpng16.a lib/libjpeg.a)
    if(NOT EXISTS "${CALVERIN_WINDOWS_DEPS}/${_calverin_needed}")
        message(FATAL_ERROR "CALVERIN_WINDOWS_DEPS (\"${CALVERIN_WINDOWS_DEPS}\") has no ${_calverin_needed}; "
                            "scripts/maintainer/windows-build.sh builds libpng and libjpeg for mingw-w64.")
    endif()
endforeach()

# Debian's JUCE leaves its bundled zlib, libpng and libjpeg out and includes the system's
# headers instead; for Windows those come from the mingw zlib package and the prefix.
# juce_core already asks for zlib by name ("z").
add_library(calverin_windows_png STATIC IMPORTED)
set_target_properties(calverin_windows_png PROPERTIES
    IMPORTED_LOCATION "${CALVERIN_WINDOWS_DEPS}/lib/libpng16.a"
    INTERFACE_INCLUDE_DIRECTORIES "${CALVERIN_WINDOWS_DEPS}/include"
    INTERFACE_LINK_LIBRARIES z)

add_library(calverin_windows_jpeg STATIC IMPORTED)
set_target_properties(calverin_windows_jpeg PROPERTIES
    IMPORTED_LOCATION "${CALVERIN_WINDOWS_DEPS}/lib/libjpeg.a"
    INTERFACE_INCLUDE_DIRECTORIES "${CALVERIN_WINDOWS_DEPS}/include")

target_link_libraries(Calverin PRIVATE calverin_windows_png calverin_windows_jpeg)

# A host loads the module from its own folder: nothing but Windows' own DLLs may be needed,
# so the GCC runtime, libstdc++, winpthread and zlib are linked in. Release modules ship
# stripped.
target_link_options(Calverin_VST3 PRIVATE -static $<$<CONFIG:Release>:-s>)

# JUCE 7.0.5 gives plug-in DLLs no version resource; hosts and Explorer read this one.
string(REPLACE "." "," _calverin_version_numbers "${CALVERIN_PRODUCT_VERSION}")
string(REGEX MATCHALL "," _calverin_version_commas "${_calverin_version_numbers}")
list(LENGTH _calverin_version_commas _calverin_version_parts)

while(_calverin_version_parts LESS 3)
    string(APPEND _calverin_version_numbers ",0")
    math(EXPR _calverin_version_parts "${_calverin_version_parts} + 1")
endwhile()

set(CALVERIN_VERSION_NUMBERS "${_calverin_version_numbers}")

# Resource strings double their quotes.
foreach(_calverin_name CALVERIN_MAKER_NAME CALVERIN_PRODUCT_NAME CALVERIN_PRODUCT_VERSION)
    string(REPLACE "\"" "\"\"" ${_calverin_name}_RC "${${_calverin_name}}")
endforeach()

configure_file("${CMAKE_SOURCE_DIR}/windows/CalverinVersion.rc.in"
               "${CMAKE_BINARY_DIR}/generated/CalverinVersion.rc" @ONLY)
target_sources(Calverin_VST3 PRIVATE "${CMAKE_BINARY_DIR}/generated/CalverinVersion.rc")

add_subdirectory(windows)
