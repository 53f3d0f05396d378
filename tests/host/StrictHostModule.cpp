#include "StrictHostModule.h"

#include <dlfcn.h>

namespace StrictHost
{
Module::Module()
{
    handle = dlopen (CALVERIN_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        error = dlerror();
        return;
    }

    using ModuleEntry = bool (*) (void*);
    using GetFactory = IPluginFactory* (*) ();
    const auto entry = reinterpret_cast<ModuleEntry> (dlsym (handle, "ModuleEntry"));
    const auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));

    if (entry == nullptr || getFactory == nullptr || ! entry (handle))
    {
        error = "the module's entry points failed";
        return;
    }

    factory = getFactory();

    if (factory == nullptr)
        error = "GetPluginFactory returned nothing";
}

Module::~Module()
{
    if (factory != nullptr)
        factory->release();

    if (handle == nullptr)
        return;

    using ModuleExit = bool (*)();

    if (const auto exit = reinterpret_cast<ModuleExit> (dlsym (handle, "ModuleExit")))
        exit();

    dlclose (handle);
}

bool Module::findClass (const char* category, TUID result) const
{
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info {};

        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, category) == 0)
        {
            std::memcpy (result, info.cid, sizeof (TUID));
            return true;
        }
    }

    return false;
}

//==============================================================================
tresult PLUGIN_API ComponentHandler::queryInterface (const TUID iid, void** object)
{
    QUERY_INTERFACE (iid, object, FUnknown::iid, Vst::IComponentHandler)
    QUERY_INTERFACE (iid, object, Vst::IComponentHandler::iid, Vst::IComponentHandler)
    *object = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API SizeableStream::getStreamSize (int64& result)
{
    result = (int64) getSize();
    return kResultOk;
}

tresult PLUGIN_API SizeableStream::setStreamSize (int64 newSize)
{
    setSize ((TSize) newSize);
    return kResultOk;
}

tresult PLUGIN_API SizeableStream::queryInterface (const TUID iid, void** object)
{
    QUERY_INTERFACE (iid, object, ISizeableStream::iid, ISizeableStream)
    return MemoryStream::queryInterface (iid, object);
}

//==============================================================================
void ParameterChanges::add (Vst::ParamID id, Vst::ParamValue value, int32 sampleOffset)
{
    int32 index = 0;
    int32 pointIndex = 0;
    addParameterData (id, index)->addPoint (sampleOffset, value, pointIndex);
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    for (size_t i = 0; i < queues.size(); ++i)
    {
        if (queues[i].id == id)
        {
            index = (int32) i;
            return &queues[i];
        }
    }

    index = (int32) queues.size();
    queues.emplace_back().id = id;
    return &queues.back();
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID iid, void** object)
{
    QUERY_INTERFACE (iid, object, FUnknown::iid, Vst::IParameterChanges)
    QUERY_INTERFACE (iid, object, Vst::IParameterChanges::iid, Vst::IParameterChanges)
    *object = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API ParameterChanges::Queue::getPoint (int32 index, int32& offset, Vst::ParamValue& result)
{
    if (index != 0 || ! hasPoint)
        return kResultFalse;

    offset = sampleOffset;
    result = value;
    return kResultOk;
}

tresult PLUGIN_API ParameterChanges::Queue::addPoint (int32 offset, Vst::ParamValue newValue, int32& index)
{
    sampleOffset = offset;
    value = newValue;
    hasPoint = true;
    index = 0;
    return kResultOk;
}

tresult PLUGIN_API ParameterChanges::Queue::queryInterface (const TUID iid, void** object)
{
    QUERY_INTERFACE (iid, object, FUnknown::iid, Vst::IParamValueQueue)
    QUERY_INTERFACE (iid, object, Vst::IParamValueQueue::iid, Vst::IParamValueQueue)
    *object = nullptr;
    return kNoInterface;
}

//==============================================================================
Instance::Instance (Module& module)
{
    if (! module.isOpen())
        return;

    auto& factory = module.getFactory();
    TUID componentId {};

    if (! module.findClass (kVstAudioEffectClass, componentId)
        || factory.createInstance (componentId, Vst::IComponent::iid, reinterpret_cast<void**> (&component)) != kResultOk
        || component->initialize (&host) != kResultOk)
        return;

    TUID controllerId {};
    component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));

    if (component->getControllerClassId (controllerId) != kResultOk
        || factory.createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk
        || controller->initialize (&host) != kResultOk)
        return;

    component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentConnection));
    controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerConnection));

    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->connect (controllerConnection);
        controllerConnection->connect (componentConnection);
    }

    controller->setComponentHandler (&handler);

    // A host hands the component's state to the controller right after creation.
    auto state = saveComponentState();
    MemoryStream stream (state.data(), (TSize) state.size());
    controller->setComponentState (&stream);
}

Instance::~Instance()
{
    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }

    for (auto* connection : { componentConnection, controllerConnection })
        if (connection != nullptr)
            connection->release();

    if (controller != nullptr)
    {
        controller->setComponentHandler (nullptr);
        controller->terminate();
        controller->release();
    }

    if (processor != nullptr)
        processor->release();

    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
}

Bytes Instance::saveComponentState() const
{
    MemoryStream stream;

    if (component->getState (&stream) != kResultOk)
        return {};

    return { stream.getData(), stream.getData() + stream.getSize() };
}

tresult Instance::loadComponentState (const Bytes& bytes, bool sizeableStream)
{
    auto copy = bytes;
    SizeableStream sizeable (copy.data(), (TSize) copy.size());
    MemoryStream plain (copy.data(), (TSize) copy.size());
    IBStream* stream = sizeableStream ? static_cast<IBStream*> (&sizeable) : &plain;

    const auto result = component->setState (stream);

    // As a host does: the controller follows whatever the component now holds.
    auto state = saveComponentState();
    MemoryStream current (state.data(), (TSize) state.size());
    controller->setComponentState (&current);
    return result;
}

std::vector<Vst::ParamValue> Instance::parameterValues() const
{
    std::vector<Vst::ParamValue> values;

    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        controller->getParameterInfo (i, info);
        values.push_back (controller->getParamNormalized (info.id));
    }

    return values;
}

void Instance::start (double sampleRate, int32 maxBlockSize, int32 sampleSize)
{
    Vst::ProcessSetup setup { Vst::kRealtime, sampleSize, maxBlockSize, sampleRate };
    processor->setupProcessing (setup);

    // Buses flagged active by default are activated by the host, or the plug-in's output
    // never reaches the host's buffers.
    for (const auto direction : { Vst::kInput, Vst::kOutput })
        component->activateBus (Vst::kAudio, direction, 0, true);

    component->setActive (true);
    processor->setProcessing (true);
}

void Instance::stop()
{
    processor->setProcessing (false);
    component->setActive (false);
}

tresult Instance::reinitialiseComponent()
{
    const auto terminated = component->terminate();
    return terminated == kResultOk ? component->initialize (&host) : terminated;
}
} // namespace StrictHost
