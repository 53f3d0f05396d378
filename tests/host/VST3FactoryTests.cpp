#include "CalverinIdentity.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <string>

// The module's own factory, opened the way a host's scanner does before it creates
// anything: its information and both class infos must carry the product's identity.
namespace
{
using namespace Steinberg;

std::array<unsigned char, 16> classId (std::uint32_t first, std::uint32_t second)
{
    std::array<unsigned char, 16> id {};
    const std::uint32_t words[] = { first, second };

    for (int w = 0; w < 2; ++w)
        for (int b = 0; b < 4; ++b)
            id[(size_t) (4 * w + b)] = (unsigned char) (words[w] >> (24 - 8 * b));

    std::memcpy (id.data() + 8, Identity::manufacturerCode, 4);
    std::memcpy (id.data() + 12, Identity::pluginCode, 4);
    return id;
}

std::array<unsigned char, 16> toArray (const TUID tuid)
{
    std::array<unsigned char, 16> id {};
    std::memcpy (id.data(), tuid, 16);
    return id;
}

class ModuleFactory : public testing::Test
{
protected:
    void SetUp() override
    {
        module = dlopen (CALVERIN_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (module, nullptr) << dlerror();

        using ModuleEntry = bool (*) (void*);
        const auto entry = reinterpret_cast<ModuleEntry> (dlsym (module, "ModuleEntry"));
        ASSERT_NE (entry, nullptr);
        ASSERT_TRUE (entry (module));

        using GetFactory = IPluginFactory* (*) ();
        const auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
        ASSERT_NE (getFactory, nullptr);
        factory = getFactory();
        ASSERT_NE (factory, nullptr);
    }

    void TearDown() override
    {
        if (factory != nullptr)
            factory->release();

        if (module != nullptr)
        {
            using ModuleExit = bool (*)();

            if (const auto exit = reinterpret_cast<ModuleExit> (dlsym (module, "ModuleExit")))
                exit();

            dlclose (module);
        }
    }

    void* module = nullptr;
    IPluginFactory* factory = nullptr;
};

TEST_F (ModuleFactory, FactoryInformationNamesTheMaker)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, Identity::makerName);
    EXPECT_STREQ (info.url, Identity::makerWebsiteHost);
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ (factory->countClasses(), 2);
}

TEST_F (ModuleFactory, TwoClassesWithTheProductsIdentity)
{
    const struct
    {
        const char* category;
        std::array<unsigned char, 16> id;
    } expected[] = { { kVstAudioEffectClass, classId (0xABCDEF01, 0x9182FAEB) },
                     { kVstComponentControllerClass, classId (0xABCDEF01, 0x1234ABCD) } };

    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)), kResultOk);

    for (int32 i = 0; i < 2; ++i)
    {
        PClassInfo info {};
        ASSERT_EQ (factory->getClassInfo (i, &info), kResultOk);
        EXPECT_STREQ (info.category, expected[i].category);
        EXPECT_STREQ (info.name, "Calverin");
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ (toArray (info.cid), expected[i].id) << "class " << i;

        PClassInfo2 info2 {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info2), kResultOk);
        EXPECT_STREQ (info2.subCategories, "Fx|Restoration");
        EXPECT_STREQ (info2.vendor, Identity::makerName);
        EXPECT_STREQ (info2.version, "1.3.2");
        EXPECT_STREQ (info2.sdkVersion, kVstVersionString);
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_EQ (toArray (info2.cid), expected[i].id);
    }

    factory2->release();
}
} // namespace
