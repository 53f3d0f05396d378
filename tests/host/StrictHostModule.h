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

#include "core/TestHostCore.h"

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

private:
    void* handle = nullptr;
    IPluginFactory* factory = nullptr;
    std::string error;

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;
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

using ParameterChanges = TestHost::ParameterChanges;

// The SDK's host context (it answers the plug-in's requests for messages and attribute
// lists), made before the instance that is initialised with it and kept as long.
struct SdkHostContext
{
    Vst::HostApplication host; // counts no references
};

// One plug-in instance as the test host core makes it, the controller then handed the
// component's state as a host does, and with the state and process calls the tests use.
class Instance : private SdkHostContext, public TestHost::Instance
{
public:
    explicit Instance (Module& module);

    [[nodiscard]] Bytes saveComponentState() const;
    tresult loadComponentState (const Bytes& bytes, bool sizeableStream);
    [[nodiscard]] std::vector<Vst::ParamValue> parameterValues() const;

    // One process call on numChannels channels of equal input and output buffers.
    template <typename Sample>
    tresult process (std::vector<std::vector<Sample>>& input, std::vector<std::vector<Sample>>& output,
                     int32 numSamples, ParameterChanges* inputChanges = nullptr);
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

    return TestHost::Instance::process (inputPointers.data(), (int32) input.size(), outputPointers.data(),
                                        (int32) output.size(), numSamples, inputChanges);
}
} // namespace StrictHost
