#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A small LV2 host on liblilv: it offers the features the common Linux hosts offer (URID
// map and unmap, options with the block-length bounds, bounded block length), connects
// every port, talks to the plug-in's parameters through patch:Set messages on its atom
// ports and keeps the values the plug-in reports back, as a host's generic controls do.
namespace lv2host
{
class UridMap
{
public:
    UridMap();
    UridMap (const UridMap&) = delete;
    UridMap& operator= (const UridMap&) = delete;

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map mapFeature;
    LV2_URID_Unmap unmapFeature;

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<const std::string*> uris;
};

// One parameter as the plug-in's Turtle describes it.
struct ParameterInfo
{
    std::string id, label;
    float minimum = 0, maximum = 0, defaultValue = 0;
};

// The world with the installed LV2 schemas and the built bundle loaded, shared by
// all instances.
class World
{
public:
    World (const std::string& bundlePath, const std::string& pluginUri);
    ~World();

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::string uri;
    UridMap urids;
    std::vector<ParameterInfo> parameters;

    // The node of a URI, made once and freed with the world.
    LilvNode* node (const char* uriText);

private:
    std::map<std::string, LilvNode*> nodes; // one a URI, for the world's life
};

class Instance
{
public:
    Instance (World& world, double sampleRate, uint32_t maxBlockSize);
    ~Instance();
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    int numInputs() const { return (int) audioIn.size(); }
    int numOutputs() const { return (int) audioOut.size(); }

    // Runs one block; the channels hold numSamples samples each and are replaced by the
    // output. Parameter changes queued since the last block go with it.
    void run (std::vector<std::vector<float>>& channels, size_t start, uint32_t numSamples);

    void setParameter (const std::string& id, float value)
    {
        pending.emplace_back (id, value);
        values[id] = value;
    }

    void setEnabled (bool enabled) { enabledValue = enabled ? 1.0f : 0.0f; }
    float latency() const { return latencyValue; }

    // Parameter values as the host sees them: the Turtle's defaults, then what the host
    // set and what the plug-in reported with patch:Set.
    std::map<std::string, float> values;

    // The state through lilv, as hosts save and load it with a session.
    LilvState* saveState();
    void restoreState (const LilvState* state);
    std::string stateToTurtle (const LilvState* state);

    // The text the plug-in stores through the state interface.
    std::string storedStateText();

    // Hands the plug-in a stored text as a host hands over a saved session: this
    // instance's own saved state with the text swapped in, restored through lilv. False
    // when lilv cannot read the session back.
    bool restoreStoredText (const std::string& text);

    // Hands the plug-in a stored text straight through its state interface, as a host
    // restores a state it keeps itself. False when the plug-in has no state interface.
    bool restoreThroughInterface (const std::string& text);

    LilvInstance* instance = nullptr;

private:
    void writeInputEvents();
    void readOutputEvents();
    static const void* portValue (const char* symbol, void* self, uint32_t* size, uint32_t* type);
    static void setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type);

    World& world;
    uint32_t maxBlock;
    std::vector<uint32_t> audioIn, audioOut;
    std::vector<std::vector<float>> inBuffers, outBuffers;
    std::vector<uint64_t> atomIn, atomOut;
    LV2_Atom_Forge forge;
    float latencyValue = -1.0f, enabledValue = 1.0f, freeWheelingValue = 0.0f;
    uint32_t enabledPort = 0;
    std::vector<std::pair<std::string, float>> pending;

    int32_t maxBlockOption, minBlockOption = 1, sequenceSizeOption;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStorage;
    std::vector<const LV2_Feature*> features;
};

// The block text of a state as JUCE's plug-in client stores it: "<size>.<characters>",
// six bits per character, least significant bits first.
std::string juceBase64 (const std::vector<uint8_t>& bytes);
} // namespace lv2host
