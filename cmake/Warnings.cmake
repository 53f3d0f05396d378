# JUCE's recommended warnings for our own code. A JUCE target also compiles the framework's
# module sources, so the flags go on our source files (calverin_own_sources_warn) or on
# targets that compile nothing but ours (calverin_target_warns).
get_target_property(CALVERIN_WARNING_FLAGS juce::juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)

function(calverin_own_sources_warn)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${CALVERIN_WARNING_FLAGS})
endfunction()

function(calverin_target_warns target)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_warning_flags)
endfunction()
