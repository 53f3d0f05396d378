# The engine layer: the DSP, the parameter table and the product's learning rules, with no
# framework GUI code and no file formats. Its sources and the rules they compile by are
# listed once, here: the native build (source/CMakeLists.txt) and the web build
# (web/CMakeLists.txt) both include this file, so the plug-in, the renderers and the page
# compute alike.

set(CALVERIN_ENGINE_SOURCES
    dsp/DecayEstimator.cpp
    dsp/DisplayAnalysis.cpp
    dsp/OutputStage.cpp
    dsp/RealFftFftw.cpp
    dsp/RealFftJuce.cpp
    dsp/ReverbSuppressor.cpp
    dsp/ShortTimeTransform.cpp
    dsp/SpectralEngine.cpp
    dsp/SpectrumSnapshot.cpp
    learning/TakeCaptures.cpp)
get_filename_component(CALVERIN_ENGINE_INCLUDE_DIR "${CMAKE_CURRENT_LIST_DIR}/../source" ABSOLUTE)
list(TRANSFORM CALVERIN_ENGINE_SOURCES PREPEND "${CALVERIN_ENGINE_INCLUDE_DIR}/")

# The per-bin and per-sample loops are written for the vectoriser. Floating-point traps
# are never enabled, and only without them may it turn the loops' clamps into vector
# selects. The output must not depend on the instruction set a build allows: no fused
# multiply-add may be formed from a product and a sum written apart. Rounding and the
# order of operations stay exactly as written. Call from the folder whose targets compile
# the sources: source properties are seen there.
function(calverin_engine_compile_rules)
    set_property(SOURCE ${CALVERIN_ENGINE_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -fno-trapping-math -ffp-contract=off)
endfunction()
