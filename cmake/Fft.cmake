# The transform back end of the engine (source/dsp/RealFft*.cpp), included where the
# engine's target is made (source/CMakeLists.txt). FFTW is linked
# statically, so the module needs no FFTW library at run time, and its symbols are kept
# out of the exports of everything that links the shared code (the VST3, the LV2 module,
# the Python module, the programs): a host or interpreter that loads its own FFTW can
# neither replace ours nor have its planner reset by our fftwf_cleanup().
# The choice is given to the two back-end files alone: the rest of the library, JUCE's
# modules included, compiles the same either way.
set(CALVERIN_FFT "fftw" CACHE STRING "Transform back end: fftw (FFTW, linked statically) or juce (juce::dsp::FFT)")
set_property(CACHE CALVERIN_FFT PROPERTY STRINGS fftw juce)

if(CALVERIN_FFT STREQUAL "fftw")
    if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
        set(CALVERIN_FFTW_INCLUDE_DIR "${CALVERIN_WINDOWS_DEPS}/include")
        set(CALVERIN_FFTW_LIBRARY "${CALVERIN_WINDOWS_DEPS}/lib/libfftw3f.a")
    else()
        find_path(CALVERIN_FFTW_INCLUDE_DIR fftw3.h)
        find_library(CALVERIN_FFTW_LIBRARY NAMES libfftw3f.a)
    endif()

    if(NOT CALVERIN_FFTW_INCLUDE_DIR OR NOT EXISTS "${CALVERIN_FFTW_LIBRARY}")
        message(FATAL_ERROR "CALVERIN_FFT=fftw needs the static single-precision FFTW (libfftw3f.a and fftw3.h: "
                            "Debian's libfftw3-dev, or scripts/maintainer/windows-build.sh for Windows); "
                            "or configure with -DCALVERIN_FFT=juce.")
    endif()

    add_library(calverin_fftw STATIC IMPORTED GLOBAL)
    set_target_properties(calverin_fftw PROPERTIES IMPORTED_LOCATION "${CALVERIN_FFTW_LIBRARY}")
    target_link_libraries(calverin_engine PRIVATE calverin_fftw)
    set_source_files_properties(dsp/RealFftFftw.cpp dsp/RealFftJuce.cpp PROPERTIES
        COMPILE_DEFINITIONS CALVERIN_FFT_FFTW=1
        INCLUDE_DIRECTORIES "${CALVERIN_FFTW_INCLUDE_DIR}")
    target_link_options(calverin_engine INTERFACE -Wl,--exclude-libs,libfftw3f.a)
elseif(CALVERIN_FFT STREQUAL "juce")
    set_source_files_properties(dsp/RealFftFftw.cpp dsp/RealFftJuce.cpp PROPERTIES
        COMPILE_DEFINITIONS CALVERIN_FFT_FFTW=0)
else()
    message(FATAL_ERROR "CALVERIN_FFT must be fftw or juce, not \"${CALVERIN_FFT}\"")
endif()
