/*
 * Loads the plug-in binary, obtains its factory and moves state between a component, plain bytes
 * and the controller. Module has to outlive each Instance made from it, because the code those
 * objects run is unmapped when it closes. State travels one way: the component writes it to bytes,
 * and the controller is then given those bytes, after creation and after each load.
 */
#include "StrictHostModule.h"

#include <dlfcn.h>

namespace StrictHost
{
Module::Module()
{
    // RTLD_NOW makes an unresolved symbol fail here, with a message from dlerror, rather than at
    // some later call. RTLD_LOCAL keeps the module's symbols from resolving those of libraries
    // loaded afterwards.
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

    // The entry function runs only once both symbols are found, and before the factory is
    // requested. A failure leaves factory null, which is what isOpen reports.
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
    // The factory's code lives in the library, so it is released before ModuleExit and dlclose.
    if (factory != nullptr)
        factory->release();

    if (handle == nullptr)
        return;

    using ModuleExit = bool (*)();

    if (const auto exit = reinterpret_cast<ModuleExit> (dlsym (handle, "ModuleExit")))
        exit();

    dlclose (handle);
}

//==============================================================================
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
    // The macro returns from here when the iid matches; any other interface is left to
    // MemoryStream. Without it a plug-in could not discover that the stream knows its size.
    QUERY_INTERFACE (iid, object, ISizeableStream::iid, ISizeableStream)
    return MemoryStream::queryInterface (iid, object);
}

//==============================================================================
Instance::Instance (Module& module)
    : TestHost::Instance (module.isOpen() ? &module.getFactory() : nullptr, &host)
{
    // A module that did not open passes a null factory to the base, so there may be nothing to
    // synchronise.
    if (component == nullptr || controller == nullptr)
        return;

    // A host hands the component's state to the controller right after creation.
    auto state = saveComponentState();
    // The stream reads the vector's memory in place, so state must outlive it.
    MemoryStream stream (state.data(), (TSize) state.size());
    controller->setComponentState (&stream);
}

Bytes Instance::saveComponentState() const
{
    MemoryStream stream;

    // A failed save yields an empty block.
    if (component->getState (&stream) != kResultOk)
        return {};

    return { stream.getData(), stream.getData() + stream.getSize() };
}

tresult Instance::loadComponentState (const Bytes& bytes, bool sizeableStream)
{
    // The streams work directly on the memory they are given and take it as non-const, so they get
    // a copy and the caller's bytes stay intact.
    auto copy = bytes;
    SizeableStream sizeable (copy.data(), (TSize) copy.size());
    MemoryStream plain (copy.data(), (TSize) copy.size());
    IBStream* stream = sizeableStream ? static_cast<IBStream*> (&sizeable) : &plain;

    // Kept until the end, because the controller is updated even when the component rejects the
    // block.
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

    // Values follow the controller's index order, so two snapshots can be compared element by
    // element.
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        controller->getParameterInfo (i, info);
        values.push_back (controller->getParamNormalized (info.id));
    }

    return values;
}
} // namespace StrictHost
