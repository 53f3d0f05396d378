# The VST3 module is built from a build-local copy of JUCE's plug-in client with three fixes;
# the system's JUCE stays untouched. Each fix replaces one passage that must appear exactly
# once, so a JUCE update that moves the code stops the configure instead of shipping
# without the fix.
#
# 1. JUCE 7.0.5's JuceVST3Component::setStateInformation reads a 64-bit size field in front
#    of the "JUCEPrivateData" marker at the end of a saved state and subtracts it from the
#    block size without checking it. In a damaged project file that field can be anything,
#    and the wrapped size then sends the reads that follow out of the block. The fix
#    rejects a block whose private section does not fit inside it, before anything is read
#    or applied.
#
# 2. JuceVST3Component::process picks float or double buffers by the sample size of the
#    last setupProcessing call, not by the one the process call declares. A host that
#    switches precision without setting up again (JUCE 7.0.5's own hosting does, when the
#    rate and block size stay the same) then has its float buffers read and written as
#    doubles: twice their length, past their ends. The fix reads the buffers as the call
#    declares them; the processor handles both precisions.
#
# 3. When JuceVST3Component::setBusArrangements refuses an arrangement, it first switches
#    the processor to the supported layout nearest to the request. A host that ignores the
#    refusal goes on processing with the buffers it had (Ardour 7.3 on a mono track with
#    strict I/O asks for stereo in and mono out, then keeps sending two channels each way);
#    the client's buffer mapping then meets channel counts that differ from the new layout
#    and hands the processor silence, so the host gets silence back. The fix refuses
#    without changing anything: the processor keeps the layout it had, which a careful
#    host reads back through getBusArrangement as before.

set(_calverin_client_source "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(_calverin_client_copy "${CMAKE_BINARY_DIR}/patched-juce")
set(_calverin_wrapper "VST3/juce_VST3_Wrapper.cpp")

include(${CMAKE_CURRENT_LIST_DIR}/PatchText.cmake)
file(READ "${_calverin_client_source}/${_calverin_wrapper}" _calverin_text)

calverin_replace_once(_calverin_text "${_calverin_client_source}/${_calverin_wrapper}" "state-size" [=[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);
]=] [=[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // Calverin build fix (cmake/PatchedVST3Client.cmake): the size field comes
                // from a saved project and may be damaged. A block whose private section
                // does not fit inside it is rejected whole.
                const auto framingSize = jucePrivDataIdentifierSize + 2 * sizeof (uint64);

                if (size < framingSize || privateDataSize > size - framingSize)
                    return;

                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);
]=])

calverin_replace_once(_calverin_text "${_calverin_client_source}/${_calverin_wrapper}" "sample-size" [=[
            if      (processSetup.symbolicSampleSize == Vst::kSample32) processAudio<float>  (data);
            else if (processSetup.symbolicSampleSize == Vst::kSample64) processAudio<double> (data);
]=] [=[
            // Calverin build fix (cmake/PatchedVST3Client.cmake): the buffers are of the
            // type this call declares, even when the host skipped the set-up for it.
            if      (data.symbolicSampleSize == Vst::kSample32) processAudio<float>  (data);
            else if (data.symbolicSampleSize == Vst::kSample64) processAudio<double> (data);
]=])

calverin_replace_once(_calverin_text "${_calverin_client_source}/${_calverin_wrapper}" "refused-arrangement" [=[
        // apply layout changes in reverse order as Steinberg says we should prioritize main buses
        const auto nextBest = [this, numInputBuses, numOutputBuses, &requestedLayout]
        {
            auto layout = pluginInstance->getBusesLayout();

            for (auto busIdx = jmax (numInputBuses, numOutputBuses) - 1; busIdx >= 0; --busIdx)
                for (const auto isInput : { true, false })
                    if (auto* bus = pluginInstance->getBus (isInput, busIdx))
                        bus->isLayoutSupported (requestedLayout.getChannelSet (isInput, busIdx), &layout);

            return layout;
        }();

        if (pluginInstance->setBusesLayoutWithoutEnabling (nextBest))
            bufferMapper.updateFromProcessor (*pluginInstance);

        return kResultFalse;
]=] [=[
        // Calverin build fix (cmake/PatchedVST3Client.cmake): a refused arrangement leaves
        // the buses as they were, so a host that ignores the refusal still sends buffers
        // that match the processor's layout instead of being answered with silence.
        return kResultFalse;
]=])

file(COPY "${_calverin_client_source}" DESTINATION "${_calverin_client_copy}"
     PATTERN "juce_VST3_Wrapper.cpp" EXCLUDE)

set(_calverin_target "${_calverin_client_copy}/juce_audio_plugin_client/${_calverin_wrapper}")
calverin_write_if_changed("${_calverin_target}" "${_calverin_text}")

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
