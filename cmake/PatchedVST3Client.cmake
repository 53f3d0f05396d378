# The VST3 module is built from a build-local copy of JUCE's plug-in client with one fix;
# the system's JUCE stays untouched.
#
# JUCE 7.0.5's JuceVST3Component::setStateInformation reads a 64-bit size field in front of
# the "JUCEPrivateData" marker at the end of a saved state and subtracts it from the block
# size without checking it. In a damaged project file that field can be anything, and the
# wrapped size then sends the reads that follow out of the block. The fix rejects a block
# whose private section does not fit inside it, before anything is read or applied.

set(_calverin_client_source "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(_calverin_client_copy "${CMAKE_BINARY_DIR}/patched-juce")
set(_calverin_wrapper "VST3/juce_VST3_Wrapper.cpp")

set(_calverin_unpatched [=[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);
]=])

set(_calverin_patched [=[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // Calverin build fix (cmake/PatchedVST3Client.cmake): the size field comes
                // from a saved project and may be damaged. A block whose private section
                // does not fit inside it is rejected whole.
                const auto framingSize = jucePrivDataIdentifierSize + 2 * sizeof (uint64);

                if (size < framingSize || privateDataSize > size - framingSize)
                    return;

                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);
]=])

file(COPY "${_calverin_client_source}" DESTINATION "${_calverin_client_copy}"
     PATTERN "juce_VST3_Wrapper.cpp" EXCLUDE)

file(READ "${_calverin_client_source}/${_calverin_wrapper}" _calverin_text)
string(FIND "${_calverin_text}" "${_calverin_unpatched}" _calverin_first)
string(FIND "${_calverin_text}" "${_calverin_unpatched}" _calverin_last REVERSE)

if(_calverin_first EQUAL -1 OR NOT _calverin_first EQUAL _calverin_last)
    message(FATAL_ERROR "PatchedVST3Client: the expected code was not found exactly once in "
                        "${_calverin_client_source}/${_calverin_wrapper}; this JUCE version needs "
                        "the state-size fix reviewed.")
endif()

string(REPLACE "${_calverin_unpatched}" "${_calverin_patched}" _calverin_text "${_calverin_text}")

# Written only when it changes, so that a reconfigure does not rebuild the module.
set(_calverin_target "${_calverin_client_copy}/juce_audio_plugin_client/${_calverin_wrapper}")
set(_calverin_existing "")

if(EXISTS "${_calverin_target}")
    file(READ "${_calverin_target}" _calverin_existing)
endif()

if(NOT _calverin_existing STREQUAL _calverin_text)
    file(WRITE "${_calverin_target}" "${_calverin_text}")
endif()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${_calverin_client_source}/${_calverin_wrapper}")

# The VST3 wrapper target takes its one source from this interface target.
set(_calverin_original_source "${_calverin_client_source}/juce_audio_plugin_client_VST3.cpp")
get_target_property(_calverin_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)

if(NOT _calverin_original_source IN_LIST _calverin_sources)
    message(FATAL_ERROR "PatchedVST3Client: juce_audio_plugin_client_VST3 no longer builds "
                        "${_calverin_original_source}; the swap needs review.")
endif()

list(TRANSFORM _calverin_sources REPLACE "^${_calverin_client_source}/"
     "${_calverin_client_copy}/juce_audio_plugin_client/")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${_calverin_sources}")
