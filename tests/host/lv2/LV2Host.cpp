#include "LV2Host.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace lv2host
{
UridMap::UridMap()
{
    mapFeature.handle = this;
    mapFeature.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->map (uri); };
    unmapFeature.handle = this;
    unmapFeature.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) { return static_cast<UridMap*> (handle)->unmap (urid); };
}

LV2_URID UridMap::map (const char* uri)
{
    const auto [entry, added] = ids.emplace (uri, (LV2_URID) uris.size() + 1);

    if (added)
        uris.push_back (&entry->first);

    return entry->second;
}

const char* UridMap::unmap (LV2_URID urid) const
{
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
}

World::World (const std::string& bundlePath, const std::string& pluginUri)
    : uri (pluginUri)
{
    // The installed LV2 schemas only, so that a bundle in ~/.lv2 cannot stand in for
    // the one under test.
    world = lilv_world_new();
    auto* schemas = lilv_new_string (world, "/usr/lib/lv2");
    lilv_world_set_option (world, LILV_OPTION_LV2_PATH, schemas);
    lilv_node_free (schemas);
    lilv_world_load_all (world);

    auto* bundle = lilv_new_file_uri (world, nullptr, (bundlePath + "/").c_str());
    lilv_world_load_bundle (world, bundle);
    lilv_node_free (bundle);

    plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node (uri.c_str()));

    if (plugin == nullptr)
        return;

    lilv_plugin_get_num_ports (plugin); // loads the plug-in's data files

    auto* writable = lilv_world_find_nodes (world, node (uri.c_str()), node (LV2_PATCH__writable), nullptr);
    const auto number = [this] (const LilvNode* subject, const char* predicate) {
        auto* value = lilv_world_get (world, subject, node (predicate), nullptr);
        const auto result = value != nullptr ? lilv_node_as_float (value) : -1.0e9f;
        lilv_node_free (value);
        return result;
    };

    LILV_FOREACH (nodes, i, writable)
    {
        const auto* parameter = lilv_nodes_get (writable, i);
        ParameterInfo info;
        info.id = std::string (lilv_node_as_uri (parameter)).substr (uri.size() + 1);
        auto* label = lilv_world_get (world, parameter, node (LILV_NS_RDFS "label"), nullptr);
        info.label = label != nullptr ? lilv_node_as_string (label) : "";
        lilv_node_free (label);
        info.minimum = number (parameter, LV2_CORE__minimum);
        info.maximum = number (parameter, LV2_CORE__maximum);
        info.defaultValue = number (parameter, LV2_CORE__default);
        parameters.push_back (info);
    }

    lilv_nodes_free (writable);
}

World::~World()
{
    for (auto& entry : nodes)
        lilv_node_free (entry.second);

    lilv_world_free (world);
}

LilvNode* World::node (const char* uriText)
{
    auto& made = nodes[uriText];

    if (made == nullptr)
        made = lilv_new_uri (world, uriText);

    return made;
}

Instance::Instance (World& w, double sampleRate, uint32_t maxBlockSize)
    : world (w),
      maxBlock (maxBlockSize),
      atomIn (8192),
      atomOut (8192),
      maxBlockOption ((int32_t) maxBlockSize),
      sequenceSizeOption ((int32_t) (atomOut.size() * sizeof (uint64_t)))
{
    auto& urids = world.urids;
    lv2_atom_forge_init (&forge, &urids.mapFeature);

    const auto intType = urids.map (LV2_ATOM__Int);
    options = { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlockOption },
                { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlockOption },
                { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSizeOption },
                { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    featureStorage = { { LV2_URID__map, &urids.mapFeature },
                       { LV2_URID__unmap, &urids.unmapFeature },
                       { LV2_OPTIONS__options, options.data() },
                       { LV2_BUF_SIZE__boundedBlockLength, nullptr } };

    for (const auto& feature : featureStorage)
        features.push_back (&feature);

    features.push_back (nullptr);

    for (const auto& parameter : world.parameters)
        values[parameter.id] = parameter.defaultValue;

    instance = lilv_plugin_instantiate (world.plugin, sampleRate, features.data());

    if (instance == nullptr)
        throw std::runtime_error ("the plug-in did not instantiate");

    auto* audioPort = world.node (LV2_CORE__AudioPort);
    auto* atomPort = world.node (LV2_ATOM__AtomPort);
    auto* inputPort = world.node (LV2_CORE__InputPort);
    auto* designation = world.node (LV2_CORE__designation);
    auto* latencyDesignation = world.node (LV2_CORE__latency);
    auto* enabledDesignation = world.node (LV2_CORE__enabled);
    auto* freeWheelingDesignation = world.node (LV2_CORE__freeWheeling);

    for (uint32_t index = 0, end = lilv_plugin_get_num_ports (world.plugin); index < end; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (world.plugin, index);
        const auto isInput = lilv_port_is_a (world.plugin, port, inputPort);
        auto* designated = lilv_port_get (world.plugin, port, designation);
        const auto designatedAs = [designated] (const LilvNode* what) { return designated != nullptr && lilv_node_equals (designated, what); };
        void* location = nullptr;

        if (lilv_port_is_a (world.plugin, port, audioPort))
        {
            auto& buffers = isInput ? inBuffers : outBuffers;
            (isInput ? audioIn : audioOut).push_back (index);
            buffers.emplace_back (maxBlock);
            location = buffers.back().data();
        }
        else if (lilv_port_is_a (world.plugin, port, atomPort))
            location = isInput ? atomIn.data() : atomOut.data();
        else if (designatedAs (latencyDesignation))
            location = &latencyValue;
        else if (designatedAs (enabledDesignation))
        {
            location = &enabledValue;
            enabledPort = index;
        }
        else if (designatedAs (freeWheelingDesignation))
            location = &freeWheelingValue;

        lilv_node_free (designated);
        lilv_instance_connect_port (instance, index, location);
    }

    // Audio buffers are connected once; their storage never moves.
    for (size_t i = 0; i < audioIn.size(); ++i)
        lilv_instance_connect_port (instance, audioIn[i], inBuffers[i].data());

    for (size_t i = 0; i < audioOut.size(); ++i)
        lilv_instance_connect_port (instance, audioOut[i], outBuffers[i].data());

    lilv_instance_activate (instance);
}

Instance::~Instance()
{
    if (instance != nullptr)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
}

void Instance::run (std::vector<std::vector<float>>& channels, size_t start, uint32_t numSamples)
{
    for (size_t c = 0; c < inBuffers.size(); ++c)
        std::copy_n (channels[c].begin() + (long) start, numSamples, inBuffers[c].begin());

    writeInputEvents();
    lilv_instance_run (instance, numSamples);
    readOutputEvents();

    for (size_t c = 0; c < outBuffers.size(); ++c)
        std::copy_n (outBuffers[c].begin(), numSamples, channels[c].begin() + (long) start);
}

void Instance::writeInputEvents()
{
    auto& urids = world.urids;
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomIn.size() * sizeof (uint64_t));
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);

    for (const auto& [id, value] : pending)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, urids.map ((world.uri + ":" + id).c_str()));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
    }

    lv2_atom_forge_pop (&forge, &sequence);
    pending.clear();

    // The output port's capacity, as the atom extension has hosts announce it.
    auto* output = reinterpret_cast<LV2_Atom*> (atomOut.data());
    output->type = urids.map (LV2_ATOM__Chunk);
    output->size = (uint32_t) (atomOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
}

void Instance::readOutputEvents()
{
    auto& urids = world.urids;
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut.data());

    if (sequence->atom.type != urids.map (LV2_ATOM__Sequence))
        return;

    const auto prefix = world.uri + ":";

    LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
    {
        if (event->body.type != urids.map (LV2_ATOM__Object))
            continue;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

        if (object->body.otype != urids.map (LV2_PATCH__Set))
            continue;

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value), &value, 0);

        if (property == nullptr || value == nullptr || property->type != urids.map (LV2_ATOM__URID)
            || value->type != urids.map (LV2_ATOM__Float))
            continue;

        const std::string name = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);

        if (name.rfind (prefix, 0) == 0)
            values[name.substr (prefix.size())] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
    }
}

const void* Instance::portValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
{
    auto& host = *static_cast<Instance*> (self);
    *size = sizeof (float);
    *type = host.world.urids.map (LV2_ATOM__Float);

    if (std::strcmp (symbol, "enabled") == 0)
        return &host.enabledValue;

    if (std::strcmp (symbol, "freeWheeling") == 0)
        return &host.freeWheelingValue;

    *size = 0;
    return nullptr;
}

void Instance::setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
{
    auto& host = *static_cast<Instance*> (self);

    if (size == sizeof (float) && type == host.world.urids.map (LV2_ATOM__Float) && std::strcmp (symbol, "enabled") == 0)
        std::memcpy (&host.enabledValue, value, sizeof (float));
}

LilvState* Instance::saveState()
{
    return lilv_state_new_from_instance (world.plugin, instance, &world.urids.mapFeature, nullptr, nullptr, nullptr,
                                         nullptr, portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                         features.data());
}

void Instance::restoreState (const LilvState* state)
{
    lilv_state_restore (state, instance, setPortValue, this, 0, features.data());
}

std::string Instance::stateToTurtle (const LilvState* state)
{
    auto* text = lilv_state_to_string (world.world, &world.urids.mapFeature, &world.urids.unmapFeature, state,
                                       "urn:calverin:test-state", nullptr);
    std::string result = text != nullptr ? text : "";
    lilv_free (text);
    return result;
}

bool Instance::restoreStoredText (const std::string& text)
{
    const auto current = storedStateText();
    auto* own = saveState();
    auto turtle = stateToTurtle (own);
    lilv_state_free (own);
    const auto at = turtle.find (current);

    if (current.empty() || at == std::string::npos)
        return false;

    turtle.replace (at, current.size(), text);
    auto* state = lilv_state_new_from_string (world.world, &world.urids.mapFeature, turtle.c_str());

    if (state == nullptr)
        return false;

    restoreState (state);
    lilv_state_free (state);
    return true;
}

bool Instance::restoreThroughInterface (const std::string& text)
{
    const auto* stateInterface = static_cast<const LV2_State_Interface*> (
        lilv_instance_get_extension_data (instance, LV2_STATE__interface));

    if (stateInterface == nullptr)
        return false;

    struct Stored
    {
        LV2_URID key, stringType;
        const std::string& text;
    } stored { world.urids.map ((world.uri + ":StateString").c_str()), world.urids.map (LV2_ATOM__String), text };

    const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
        const auto& from = *static_cast<const Stored*> (handle);

        if (key != from.key)
            return nullptr;

        *size = from.text.size() + 1;
        *type = from.stringType;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return from.text.c_str();
    };

    stateInterface->restore (lilv_instance_get_handle (instance), retrieve, &stored, 0, features.data());
    return true;
}

std::string Instance::storedStateText()
{
    const auto* stateInterface = static_cast<const LV2_State_Interface*> (
        lilv_instance_get_extension_data (instance, LV2_STATE__interface));

    if (stateInterface == nullptr)
        return {};

    struct Capture
    {
        LV2_URID key, stringType;
        std::string text;
    } capture { world.urids.map ((world.uri + ":StateString").c_str()), world.urids.map (LV2_ATOM__String), {} };

    const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t) {
        auto& into = *static_cast<Capture*> (handle);

        if (key == into.key && type == into.stringType && size > 0)
            into.text.assign (static_cast<const char*> (value), size - 1);

        return LV2_STATE_SUCCESS;
    };

    stateInterface->save (lilv_instance_get_handle (instance), store, &capture, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                          features.data());
    return capture.text;
}

std::string juceBase64 (const std::vector<uint8_t>& bytes)
{
    static const char table[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto numBits = bytes.size() * 8;
    auto text = std::to_string (bytes.size()) + ".";

    for (size_t start = 0; start < numBits; start += 6)
    {
        int index = 0;

        for (size_t bit = start; bit < std::min (start + 6, numBits); ++bit)
            index |= ((bytes[bit / 8] >> (bit % 8)) & 1) << (bit - start);

        text += table[index];
    }

    return text;
}
} // namespace lv2host
