#pragma once

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <atomic>
#include <cstring>
#include <type_traits>
#include <vector>

// The host side of the VST3 conversation, written against the bare interface headers
// alone (no SDK sources, no JUCE), so that the Linux host tests and the Windows program
// run under wine drive the module through the same code. Loading the module is left to
// each platform.
namespace TestHost
{
using namespace Steinberg;

[[nodiscard]] inline bool sameId (const TUID a, const TUID b) noexcept
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

// The first class of the category in the factory's table.
bool findClass (IPluginFactory& factory, const char* category, TUID result);

// One host-side interface object owned by the host: it answers for FUnknown and its own
// interface, and counts no references.
template <typename Interface>
class HostObject : public Interface
{
public:
    explicit HostObject (const TUID ownIid) noexcept : iid (ownIid) {}

    tresult PLUGIN_API queryInterface (const TUID queried, void** object) override
    {
        if (sameId (queried, FUnknown_iid) || sameId (queried, iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    const char* iid;
};

// The host's context: just enough of a host for the plug-in's questions.
class HostApplication final : public HostObject<Vst::IHostApplication>
{
public:
    // name is ASCII and outlives this object.
    explicit HostApplication (const char* hostName) noexcept : HostObject (Vst::IHostApplication_iid), name (hostName) {}

    tresult PLUGIN_API getName (Vst::String128 result) override;

    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kNotImplemented;
    }

private:
    const char* name;
};

// What the plug-in tells its host through IComponentHandler.
class ComponentHandler final : public HostObject<Vst::IComponentHandler>
{
public:
    ComponentHandler() noexcept : HostObject (Vst::IComponentHandler_iid) {}

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        restartFlags.fetch_or (flags);
        return kResultOk;
    }

    std::atomic<int32> restartFlags { 0 };
};

// Input or output parameter changes of one process call, one point per parameter.
class ParameterChanges final : public HostObject<Vst::IParameterChanges>
{
public:
    ParameterChanges() noexcept : HostObject (Vst::IParameterChanges_iid) {}

    void add (Vst::ParamID id, Vst::ParamValue value, int32 sampleOffset = 0);
    void clear() { queues.clear(); }

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override;
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override;

private:
    class Queue final : public HostObject<Vst::IParamValueQueue>
    {
    public:
        Queue() noexcept : HostObject (Vst::IParamValueQueue_iid) {}

        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return hasPoint ? 1 : 0; }
        tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& result) override;
        tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue newValue, int32& index) override;

        Vst::ParamID id = 0;
        Vst::ParamValue value = 0.0;
        int32 sampleOffset = 0;
        bool hasPoint = false;
    };

    std::vector<Queue> queues;
};

// One plug-in instance: the factory's audio component and the edit controller it names,
// initialised with the host's context, connected to each other, and the controller given
// a component handler.
class Instance
{
public:
    Instance (IPluginFactory* factory, FUnknown* hostContext);
    ~Instance() { terminate(); }

    [[nodiscard]] bool isValid() const noexcept { return component != nullptr && processor != nullptr && controller != nullptr; }

    // Disconnects, terminates and releases both parts; true when both terminated cleanly.
    bool terminate();

    // Inactive → set up for the rate and block size, buses on → active and processing.
    void start (double sampleRate, int32 maxBlockSize, int32 sampleSize = Vst::kSample32);
    void stop();

    // terminate() and initialize() again, as a host does when it reloads a plug-in.
    tresult reinitialiseComponent();

    // One process call on one input and one output bus of the given channel buffers.
    template <typename Sample>
    tresult process (Sample** inputs, int32 numInputChannels, Sample** outputs, int32 numOutputChannels,
                     int32 numSamples, Vst::IParameterChanges* inputChanges = nullptr);

    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    TUID controllerClassId {};
    ComponentHandler handler;

private:
    FUnknown* hostContext;
    Vst::IConnectionPoint* componentConnection = nullptr;
    Vst::IConnectionPoint* controllerConnection = nullptr;
    ParameterChanges outputChanges;

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;
};

template <typename Sample>
tresult Instance::process (Sample** inputs, int32 numInputChannels, Sample** outputs, int32 numOutputChannels,
                           int32 numSamples, Vst::IParameterChanges* inputChanges)
{
    static_assert (std::is_same_v<Sample, float> || std::is_same_v<Sample, double>);
    Vst::AudioBusBuffers inputBus {}, outputBus {};
    inputBus.numChannels = numInputChannels;
    outputBus.numChannels = numOutputChannels;

    if constexpr (std::is_same_v<Sample, double>)
    {
        inputBus.channelBuffers64 = inputs;
        outputBus.channelBuffers64 = outputs;
    }
    else
    {
        inputBus.channelBuffers32 = inputs;
        outputBus.channelBuffers32 = outputs;
    }

    outputChanges.clear();
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = std::is_same_v<Sample, double> ? Vst::kSample64 : Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = inputChanges;
    data.outputParameterChanges = &outputChanges;
    return processor->process (data);
}
} // namespace TestHost
