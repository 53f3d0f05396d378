# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-thread compilers, whose
# libstdc++ has std::thread and std::mutex):
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DCALVERIN_WINDOWS_DEPS=<prefix with the mingw libpng and libjpeg>
#
# scripts/maintainer/windows-build.sh does this and everything it needs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CALVERIN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CALVERIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CALVERIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${CALVERIN_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw sysroot and the build-local prefix only;
# programs (juceaide, pkg-config, wine) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${CALVERIN_MINGW_TRIPLET} ${CALVERIN_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# JUCE's CMake package belongs to the build machine (its juceaide runs here), and the root
# path above hides it from find_package, so it is named directly.
if(NOT JUCE_DIR)
    file(GLOB _calverin_juce_dirs LIST_DIRECTORIES true /usr/lib/*/cmake/JUCE-*)
    list(SORT _calverin_juce_dirs)
    list(POP_BACK _calverin_juce_dirs _calverin_juce_dir)

    if(_calverin_juce_dir)
        set(JUCE_DIR "${_calverin_juce_dir}" CACHE PATH "The build machine's JUCE CMake package")
    endif()
endif()
