#include "TestHostCore.h"

#include <utility>

namespace TestHost
{
bool findClass (IPluginFactory& factory, const char* category, TUID result)
{
    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        PClassInfo info {};

        if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, category) == 0)
        {
            std::memcpy (result, info.cid, sizeof (TUID));
            return true;
        }
    }

    return false;
}

//==============================================================================
tresult PLUGIN_API HostApplication::getName (Vst::String128 result)
{
    size_t i = 0;

    for (; name[i] != 0 && i + 1 < 128; ++i)
        result[i] = static_cast<Vst::TChar> (name[i]);

    result[i] = 0;
    return kResultOk;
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

//==============================================================================
Instance::Instance (IPluginFactory* factory, FUnknown* context) : hostContext (context)
{
    TUID componentId {};

    if (factory == nullptr || ! findClass (*factory, kVstAudioEffectClass, componentId)
        || factory->createInstance (componentId, Vst::IComponent_iid, reinterpret_cast<void**> (&component)) != kResultOk
        || component == nullptr || component->initialize (hostContext) != kResultOk)
        return;

    component->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor));

    if (component->getControllerClassId (controllerClassId) != kResultOk
        || factory->createInstance (controllerClassId, Vst::IEditController_iid, reinterpret_cast<void**> (&controller)) != kResultOk
        || controller == nullptr || controller->initialize (hostContext) != kResultOk)
        return;

    component->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&componentConnection));
    controller->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&controllerConnection));

    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->connect (controllerConnection);
        controllerConnection->connect (componentConnection);
    }

    controller->setComponentHandler (&handler);
}

bool Instance::terminate()
{
    bool clean = true;

    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }

    for (auto** connection : { &componentConnection, &controllerConnection })
        if (auto* released = std::exchange (*connection, nullptr))
            released->release();

    if (auto* released = std::exchange (controller, nullptr))
    {
        released->setComponentHandler (nullptr);
        clean &= released->terminate() == kResultOk;
        released->release();
    }

    if (auto* released = std::exchange (processor, nullptr))
        released->release();

    if (auto* released = std::exchange (component, nullptr))
    {
        clean &= released->terminate() == kResultOk;
        released->release();
    }

    return clean;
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
    return terminated == kResultOk ? component->initialize (hostContext) : terminated;
}
} // namespace TestHost
