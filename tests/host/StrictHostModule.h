#pragma once

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <public.sdk/source/common/memorystream.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

// The built module driven through the bare VST3 interfaces, the way a strict validating
// host drives it: no JUCE hosting layer in between to smooth over what the module does.
namespace StrictHost
{
using namespace Steinberg;

using Bytes = std::vector<char>;

// Opens the module as a host's scanner does; ModuleExit and dlclose on destruction.
class Module
{
public:
    Module();
    ~Module();

    [[nodiscard]] bool isOpen() const noexcept { return factory != nullptr; }
    [[nodiscard]] const std::string& getError() const noexcept { return error; }
    [[nodiscard]] IPluginFactory& getFactory() const noexcept { return *factory; }
    [[nodiscard]] bool findClass (const char* category, TUID result) const;

private:
    void* handle = nullptr;
    IPluginFactory* factory = nullptr;
    std::string error;

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;
};

// What the plug-in tells its host through IComponentHandler.
class ComponentHandler final : public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        restartFlags.fetch_or (flags);
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override;
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    std::atomic<int32> restartFlags { 0 };
};

// A memory stream that also tells its size, as most hosts' streams do; the plug-in takes
// a different reading path for it than for a plain IBStream.
class SizeableStream final : public MemoryStream, public ISizeableStream
{
public:
    using MemoryStream::MemoryStream;

    tresult PLUGIN_API getStreamSize (int64& result) override;
    tresult PLUGIN_API setStreamSize (int64 newSize) override;
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override;
    uint32 PLUGIN_API addRef() override { return MemoryStream::addRef(); }
    uint32 PLUGIN_API release() override { return MemoryStream::release(); }
};

// Input or output parameter changes of one process call, one point per parameter.
class ParameterChanges final : public Vst::IParameterChanges
{
public:
    void add (Vst::ParamID id, Vst::ParamValue value, int32 sampleOffset = 0);
    void clear() { queues.clear(); }

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override;
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override;

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override;
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    class Queue final : public Vst::IParamValueQueue
    {
    public:
        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return hasPoint ? 1 : 0; }
        tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& result) override;
        tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue newValue, int32& index) override;

        tresult PLUGIN_API queryInterface (const TUID iid, void** object) override;
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        Vst::ParamID id = 0;
        Vst::ParamValue value = 0.0;
        int32 sampleOffset = 0;
        bool hasPoint = false;
    };

    std::vector<Queue> queues;
};

// One plug-in instance: the audio component and its edit controller, initialised with a
// host context, connected to each other, and the controller given a component handler.
class Instance
{
public:
    explicit Instance (Module& module);
    ~Instance();

    [[nodiscard]] bool isValid() const noexcept { return component != nullptr && processor != nullptr && controller != nullptr; }

    [[nodiscard]] Bytes saveComponentState() const;
    tresult loadComponentState (const Bytes& bytes, bool sizeableStream);
    [[nodiscard]] std::vector<Vst::ParamValue> parameterValues() const;

    // Inactive → set up for the rate and block size, buses on → active and processing.
    void start (double sampleRate, int32 maxBlockSize, int32 sampleSize = Vst::kSample32);
    void stop();

    // terminate() and initialize() again, as a host does when it reloads a plug-in.
    tresult reinitialiseComponent();

    // One process call on numChannels channels of equal input and output buffers.
    template <typename Sample>
    tresult process (std::vector<std::vector<Sample>>& input, std::vector<std::vector<Sample>>& output,
                     int32 numSamples, ParameterChanges* inputChanges = nullptr);

    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    ComponentHandler handler;

private:
    Vst::HostApplication host; // counts no references: it lives as long as the instance
    Vst::IConnectionPoint* componentConnection = nullptr;
    Vst::IConnectionPoint* controllerConnection = nullptr;
    ParameterChanges outputChanges;

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;
};

template <typename Sample>
tresult Instance::process (std::vector<std::vector<Sample>>& input, std::vector<std::vector<Sample>>& output,
                           int32 numSamples, ParameterChanges* inputChanges)
{
    std::vector<Sample*> inputPointers, outputPointers;

    for (auto& channel : input)
        inputPointers.push_back (channel.data());

    for (auto& channel : output)
        outputPointers.push_back (channel.data());

    Vst::AudioBusBuffers inputBus {}, outputBus {};
    inputBus.numChannels = (int32) input.size();
    outputBus.numChannels = (int32) output.size();

    if constexpr (std::is_same_v<Sample, double>)
    {
        inputBus.channelBuffers64 = inputPointers.data();
        outputBus.channelBuffers64 = outputPointers.data();
    }
    else
    {
        inputBus.channelBuffers32 = inputPointers.data();
        outputBus.channelBuffers32 = outputPointers.data();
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
} // namespace StrictHost
