# The LV2 plug-in is built from a build-local copy of JUCE 7.0.5's LV2 client with these
# changes; the system's JUCE stays untouched. Each replaces one passage that must appear
# exactly once, so a JUCE update that moves the code stops the configure instead of
# shipping without it.
#
# 1. Minimal hosts (lilv's lv2apply among them) instantiate with no features at all. The
#    client refused to instantiate without a URID map, the options feature and a bounded
#    block length, and lv2apply then ran a null instance. The processor needs none of
#    them: the client now falls back to its own URID map and a default block size, and
#    the Turtle lists the three as optional.
# 2. The same hosts connect only audio and control ports. The two atom ports (parameter
#    messages in and out) are declared optional, and with no output port connected the
#    messages are written to a scratch buffer instead of through a null pointer.
# 3. Debian's JUCE defines the plug-in's URI as its bare name when no URI is defined
#    before its settings check, and the client includes the file that defines the URI
#    after that check: every build got the URI "Calverin". The client now includes the
#    URI first.
# 4. The host's enable port drives the Bypass parameter. The client set the parameter on
#    every block, so every block notified all its listeners from the audio thread; it is
#    now set only when the port's value differs from the parameter's.
# 5. The Turtle validates against the LV2 schemas (lv2_validate): the maintainer and the
#    release belong to the plug-in's project (lv2:project, where hosts look for them
#    too), parameters carry no port properties, the UI lists features and extension
#    data where each belongs, and the presets' program property is defined. The
#    maintainer's homepage is the maker's full web address (the client wrote the bare
#    host name, which hosts read as a file beside the bundle), with no e-mail entry when
#    there is no address.
# 6. A stored state is the block's byte count, a dot, then six bits a character. The client
#    allocated whatever the count said: a damaged session's negative count threw out of the
#    state interface into the host, and a huge one allocated gigabytes. A negative count
#    now loads nothing, and none is taken as more than the characters can fill; the bytes
#    past them were zeros, which the state's text ends before, so every block that loaded
#    loads the same.

set(_calverin_lv2_source "${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
set(_calverin_lv2_copy "${CMAKE_BINARY_DIR}/patched-juce-lv2/juce_LV2_Client.cpp")

include(${CMAKE_CURRENT_LIST_DIR}/PatchText.cmake)
file(READ "${_calverin_lv2_source}" _calverin_lv2_text)

calverin_replace_once(_calverin_lv2_text "${_calverin_lv2_source}" "uri-first" [=[
#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
]=] [=[
#include "JuceLV2Defines.h" // Calverin build change (cmake/PatchedLV2Client.cmake): the URI first
#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
]=])

calverin_replace_once(_calverin_lv2_text "${_calverin_lv2_source}" "fallback-features" [=[
            const auto* mapFeature = findMatchingFeatureData<const LV2_URID_Map*> (features, LV2_URID__map);

            if (mapFeature == nullptr)
            {
                // The host doesn't provide the 'urid map' feature
                jassertfalse;
                return nullptr;
            }

            const auto boundedBlockLength = hasFeature (features, LV2_BUF_SIZE__boundedBlockLength);

            if (! boundedBlockLength)
            {
                // The host doesn't provide the 'bounded block length' feature
                jassertfalse;
                return nullptr;
            }

            const auto* options = findMatchingFeatureData<const LV2_Options_Option*> (features, LV2_OPTIONS__options);

            if (options == nullptr)
            {
                // The host doesn't provide the 'options' feature
                jassertfalse;
                return nullptr;
            }

            const lv2_shared::NumericAtomParser parser { *mapFeature };
            const auto blockLengthUrid = mapFeature->map (mapFeature->handle, LV2_BUF_SIZE__maxBlockLength);
            const auto blockSize = parser.parseNumericOption<int64_t> (findMatchingOption (options, blockLengthUrid));

            if (! blockSize.hasValue())
            {
                // The host doesn't specify a maximum block size
                jassertfalse;
                return nullptr;
            }

            return new LV2PluginInstance { sampleRate, *blockSize, pathToBundle, *mapFeature };
]=] [=[
            // Calverin build change (cmake/PatchedLV2Client.cmake): a host without these
            // features gets the client's own URID map and a default block size.
            const auto* hostMap = findMatchingFeatureData<const LV2_URID_Map*> (features, LV2_URID__map);
            const auto* mapFeature = hostMap != nullptr ? hostMap : &calverinFallbackUridMap();
            const auto* options = findMatchingFeatureData<const LV2_Options_Option*> (features, LV2_OPTIONS__options);

            const lv2_shared::NumericAtomParser parser { *mapFeature };
            const auto blockLengthUrid = mapFeature->map (mapFeature->handle, LV2_BUF_SIZE__maxBlockLength);
            const auto blockSize = options != nullptr ? parser.parseNumericOption<int64_t> (findMatchingOption (options, blockLengthUrid))
                                                      : Optional<int64_t>();
            constexpr int64_t defaultBlockSize = 4096;

            return new LV2PluginInstance { sampleRate, blockSize.hasValue() ? *blockSize : defaultBlockSize, pathToBundle, *mapFeature };
]=])

calverin_replace_once(_calverin_lv2_text "${_calverin_lv2_source}" "fallback-map" [=[
//==============================================================================
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
]=] [=[
//==============================================================================
// Calverin build change (cmake/PatchedLV2Client.cmake): the URID map for hosts that
// offer none. It is used while instantiating and never on the audio thread.
static const LV2_URID_Map& calverinFallbackUridMap()
{
    struct Table
    {
        std::mutex lock;
        std::map<std::string, LV2_URID> ids;
    };

    static Table table;
    static const LV2_URID_Map map { &table, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
    {
        auto& t = *static_cast<Table*> (handle);
        const std::lock_guard<std::mutex> guard (t.lock);
        return t.ids.emplace (uri, (LV2_URID) t.ids.size() + 1).first->second;
    } };

    return map;
}

//==============================================================================
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
]=])

calverin_replace_once(_calverin_lv2_text "${_calverin_lv2_source}" "optional-features" [=[
              "\tlv2:optionalFeature\n"
              "\t\tlv2:hardRTCapable ;\n"
              "\tlv2:extensionData\n"
              "\t\tstate:interface ;\n"
              "\tlv2:requiredFeature\n"
              "\t\turid:map ,\n"
              "\t\topts:options ,\n"
              "\t\tbufs:boundedBlockLength ;\n";
]=] [=[
              "\tlv2:optionalFeature\n"
              "\t\tlv2:hardRTCapable ,\n"
              "\t\turid:map ,\n"
              "\t\topts:options ,\n"
              "\t\tbufs:boundedBlockLength ;\n"
              "\tlv2:extensionData\n"
              "\t\tstate:interface ;\n";
]=])

calverin_replace_once(_calverin_lv2_text "${_calverin_lv2_source}" "optional-atom-input" [=[
              "\t\tlv2:designation lv2:control ;\n"
              "\t\tlv2:index " << indices.getPortIndexFor (PortKind::seqInput) << " ;\n"
]=] [=[
              "\t\tlv2:designation lv2:control ;\n"
              "\t\tlv2:portProperty lv2:connectionOptional ;\n"
              "\t\tlv2:index " << indices.getPortIndexFor (PortKind::seqInput) << " ;\n"
]=])

calverin_replace_once(_calverin_lv2_text "${_calverin_lv2_source}" "optional-atom-output" [=[
              "\t\tlv2:designation lv2:control ;\n"
              "\t\tlv2:index " << indices.getPortIndexFor (PortKind::seqOutput) << " ;\n"
]=] [=[
              "\t\tlv2:designation lv2:control ;\n"
              "\t\tlv2:portProperty lv2:connectionOptional ;\n"
              "\t\tlv2:index " << indices.getPortIndexFor (PortKind::seqOutput) << " ;\n"
]=])

calverin_replace_once(_calverin_lv2_text "${_calverin_lv2_source}" "unconnected-atom-output" [=[
        forge.setBuffer (reinterpret_cast<char*> (outputData), outputData->atom.size);
    }
]=] [=[
        // Calverin build change (cmake/PatchedLV2Client.cmake): the output port is
        // optional; without it the messages go to a scratch buffer.
        if (outputData == nullptr)
            forge.setBuffer (reinterpret_cast<char*> (unconnectedOutput.data()), unconnectedOutput.size() * sizeof (unconnectedOutput[0]));
        else
            forge.setBuffer (reinterpret_cast<char*> (outputData), outputData->atom.size);
    }
]=])

calverin_replace_once(_calverin_lv2_text "${_calverin_lv2_source}" "scratch-output" [=[
    std::vector<float*> audioBuffers;
    const LV2_URID mLV2_ATOM__Sequence;
]=] [=[
    std::vector<float*> audioBuffers;
    std::vector<uint64_t> unconnectedOutput = std::vector<uint64_t> (8192);
    const LV2_URID mLV2_ATOM__Sequence;
]=])

calverin_replace_once(_calverin_lv2_text "${_calverin_lv2_source}" "bypass-on-change" [=[
                    param->setValueNotifyingHost (isEnabled ? 0.0f : 1.0f);
]=] [=[
                    // Calverin build change (cmake/PatchedLV2Client.cmake): only a change
                    // of the enable port is passed on.
                    if (const auto bypassed = isEnabled ? 0.0f : 1.0f; param->getValue() != bypassed)
                        param->setValueNotifyingHost (bypassed);
]=])

calverin_replace_once(_calverin_lv2_text "${_calverin_lv2_source}" "parameter-properties" [=[
                os << "\t ;\n"
                      "\tlv2:portProperty lv2:enumeration " << (param.isBoolean() ? ", lv2:toggled " : "") << ";\n"
                      "\tlv2:scalePoint ";
]=] [=[
                os << "\t ;\n"
                      "\tlv2:scalePoint ";
]=])

calverin_replace_once(_calverin_lv2_text "${_calverin_lv2_source}" "ui-extension-data" [=[
              "\t\topts:interface ,\n"
              "\t\tui:noUserResize ,\n" // resize and noUserResize are always present in the extension data array
              "\t\tui:resize ;\n"
]=] [=[
              "\t\topts:interface ,\n"
              "\t\tui:resize ;\n"
]=])

calverin_replace_once(_calverin_lv2_text "${_calverin_lv2_source}" "ui-optional-features" [=[
              "\t\t" << resizeFeatureString << " ,\n"
              "\t\topts:interface ,\n"
              "\t\topts:options ;\n\n"
]=] [=[
              "\t\t" << resizeFeatureString << " ,\n"
              "\t\topts:options ;\n\n"
]=])

calverin_replace_once(_calverin_lv2_text "${_calverin_lv2_source}" "program-property" [=[
        for (auto i = 0, end = proc.getNumPrograms(); i < end; ++i)
        {
            os << "<" << getPresetUri (i) << ">\n"
]=] [=[
        if (proc.getNumPrograms() > 0)
            os << "<" << JucePluginLV2UriProgram << ">\n"
                  "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
                  "\trdfs:label \"program\" ;\n"
                  "\trdfs:range xsd:int .\n"
                  "\n";

        for (auto i = 0, end = proc.getNumPrograms(); i < end; ++i)
        {
            os << "<" << getPresetUri (i) << ">\n"
]=])

calverin_replace_once(_calverin_lv2_text "${_calverin_lv2_source}" "project" [=[
              "\tdoap:maintainer [\n"
              "\t\ta foaf:Person ;\n"
              "\t\tfoaf:name \"" JucePlugin_Manufacturer "\" ;\n"
              "\t\tfoaf:homepage <" JucePlugin_ManufacturerWebsite "> ;\n"
              "\t\tfoaf:mbox <" JucePlugin_ManufacturerEmail "> ;\n"
              "\t] ;\n"
              "\tdoap:release [\n"
              "\t\ta doap:Version ;\n"
              "\t\tdoap:revision \"" JucePlugin_VersionString "\" ;\n"
              "\t] ;\n"
]=] [=[
              "\tlv2:project [\n"
              "\t\ta doap:Project ;\n"
              "\t\tdoap:name \"" JucePlugin_Name "\" ;\n"
              "\t\tdoap:maintainer [\n"
              "\t\t\ta foaf:Person ;\n"
              "\t\t\tfoaf:name \"" JucePlugin_Manufacturer "\" ;\n"
              "\t\t\tfoaf:homepage <" << Identity::makerWebsiteUrl << "> ;\n"
           << (String (JucePlugin_ManufacturerEmail).isEmpty() ? "" : "\t\t\tfoaf:mbox <mailto:" JucePlugin_ManufacturerEmail "> ;\n") <<
              "\t\t] ;\n"
              "\t\tdoap:release [\n"
              "\t\t\ta doap:Version ;\n"
              "\t\t\tdoap:revision \"" JucePlugin_VersionString "\" ;\n"
              "\t\t] ;\n"
              "\t] ;\n"
]=])

calverin_replace_once(_calverin_lv2_text "${_calverin_lv2_source}" "identity" [=[
#include <fstream>
]=] [=[
#include <fstream>

#include "CalverinIdentity.h" // Calverin build change (cmake/PatchedLV2Client.cmake)
]=])

calverin_replace_once(_calverin_lv2_text "${_calverin_lv2_source}" "state-byte-count" [=[
        String text (static_cast<const char*> (data), (size_t) size);
        MemoryBlock block;
        block.fromBase64Encoding (text);
]=] [=[
        String text (static_cast<const char*> (data), (size_t) size);
        MemoryBlock block;

        // Calverin build fix (cmake/PatchedLV2Client.cmake): the byte count comes from a
        // saved session and may be damaged.
        if (const auto dot = text.indexOfChar ('.'); dot >= 0)
        {
            // The count as fromBase64Encoding reads it, without its overflow on INT_MIN.
            const auto countText = text.substring (0, dot).trimStart();
            auto digit = countText.getCharPointer();
            const auto negative = *digit == '-';
            uint32 count = 0;

            for (digit += negative ? 1 : 0; *digit >= '0' && *digit <= '9'; ++digit)
                count = count * 10 + (uint32) (*digit - '0');

            const auto claimed = (int) (negative ? 0u - count : count);
            const auto capacity = ((int64) (text.length() - dot - 1) * 6 + 7) / 8;

            if (claimed < 0)
                return LV2_STATE_SUCCESS;

            if (claimed > capacity)
                text = String (capacity) + text.substring (dot);
        }

        block.fromBase64Encoding (text);
]=])

calverin_write_if_changed("${_calverin_lv2_copy}" "${_calverin_lv2_text}")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_calverin_lv2_source}")

# The LV2 wrapper target takes its one source (which only includes the client) from this
# interface target.
set(_calverin_lv2_original "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp")
get_target_property(_calverin_lv2_sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)

if(NOT _calverin_lv2_original IN_LIST _calverin_lv2_sources)
    message(FATAL_ERROR "PatchedLV2Client: juce_audio_plugin_client_LV2 no longer builds "
                        "${_calverin_lv2_original}; the swap needs review.")
endif()

list(TRANSFORM _calverin_lv2_sources REPLACE "^${_calverin_lv2_original}$" "${_calverin_lv2_copy}")
set_property(TARGET juce_audio_plugin_client_LV2 PROPERTY INTERFACE_SOURCES "${_calverin_lv2_sources}")
