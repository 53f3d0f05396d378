// The Windows module loaded the way a host loads it, run under wine: its exports and
// imports, its version resource, the factory's tables, and one instance that processes
// audio, saves and loads its state and, with --screenshot FILE, opens its editor and saves
// the window as a PNG.
//
//   calverin_wine_test.exe PATH\TO\Calverin.vst3 [--screenshot FILE.png]
//
// Only the VST3 interface headers and the test host core (tests/host/core) are used:
// nothing of JUCE's hosting layer stands between this program and the module.

#include "CalverinIdentity.h"
#include "TestHostCore.h"
#include "TestNoise.h"

#include <windows.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/vsttypes.h>
#include <pluginterfaces/base/ibstream.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace Steinberg;
using TestHost::HostObject;
using TestHost::sameId;

int passed = 0;
int failed = 0;

bool check (bool condition, const std::string& what)
{
    std::printf ("%s  %s\n", condition ? "ok    " : "FAILED", what.c_str());
    ++(condition ? passed : failed);
    return condition;
}

std::wstring widen (const char* utf8)
{
    std::wstring result ((size_t) MultiByteToWideChar (CP_UTF8, 0, utf8, -1, nullptr, 0), L'\0');
    MultiByteToWideChar (CP_UTF8, 0, utf8, -1, result.data(), (int) result.size());
    result.pop_back();
    return result;
}

std::string narrow (const wchar_t* text)
{
    std::string result ((size_t) WideCharToMultiByte (CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte (CP_UTF8, 0, text, -1, result.data(), (int) result.size(), nullptr, nullptr);
    result.pop_back();
    return result;
}

// A four-character code as the 32-bit word JUCE builds the class IDs from.
uint32 fourCharCode (const char* code)
{
    return ((uint32) (uint8) code[0] << 24) | ((uint32) (uint8) code[1] << 16)
         | ((uint32) (uint8) code[2] << 8) | (uint32) (uint8) code[3];
}

//==============================================================================
// What the loaded image declares, read from its own PE headers.
const IMAGE_DATA_DIRECTORY& directory (HMODULE module, int entry)
{
    const auto* base = reinterpret_cast<const BYTE*> (module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*> (base + dos->e_lfanew);
    return nt->OptionalHeader.DataDirectory[entry];
}

std::set<std::string> exportedNames (HMODULE module)
{
    const auto* base = reinterpret_cast<const BYTE*> (module);
    const auto& entry = directory (module, IMAGE_DIRECTORY_ENTRY_EXPORT);
    std::set<std::string> names;

    if (entry.Size == 0)
        return names;

    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*> (base + entry.VirtualAddress);
    const auto* nameOffsets = reinterpret_cast<const DWORD*> (base + exports->AddressOfNames);

    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.insert (reinterpret_cast<const char*> (base + nameOffsets[i]));

    return names;
}

std::vector<std::string> importedLibraries (HMODULE module)
{
    const auto* base = reinterpret_cast<const BYTE*> (module);
    const auto& entry = directory (module, IMAGE_DIRECTORY_ENTRY_IMPORT);
    std::vector<std::string> names;

    if (entry.Size == 0)
        return names;

    for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*> (base + entry.VirtualAddress);
         import->Name != 0; ++import)
        names.emplace_back (reinterpret_cast<const char*> (base + import->Name));

    return names;
}

template <typename Function>
Function entryPoint (HMODULE module, const char* name)
{
    return reinterpret_cast<Function> (reinterpret_cast<void*> (GetProcAddress (module, name)));
}

bool isSystemLibrary (const std::string& name)
{
    wchar_t folder[MAX_PATH] {};
    GetSystemDirectoryW (folder, MAX_PATH);
    const auto path = std::wstring (folder) + L"\\" + widen (name.c_str());
    return GetFileAttributesW (path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

//==============================================================================
void checkVersionResource (const std::wstring& path)
{
    DWORD handle = 0;
    std::vector<BYTE> data (GetFileVersionInfoSizeW (path.c_str(), &handle));

    if (! check (! data.empty() && GetFileVersionInfoW (path.c_str(), 0, (DWORD) data.size(), data.data()),
                 "the module has a version resource"))
        return;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;

    if (check (VerQueryValueW (data.data(), L"\\", reinterpret_cast<void**> (&fixed), &length) && fixed != nullptr,
               "fixed file information"))
    {
        char numbers[64];
        std::snprintf (numbers, sizeof (numbers), "%lu.%lu.%lu.%lu / %lu.%lu.%lu.%lu",
                       fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xffff,
                       fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xffff,
                       fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xffff,
                       fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xffff);
        check (std::string (numbers) == "1.3.2.0 / 1.3.2.0", std::string ("FILEVERSION / PRODUCTVERSION ") + numbers);
        check (fixed->dwFileType == VFT_DLL, "file type DLL");
    }

    WORD* translation = nullptr;

    if (check (VerQueryValueW (data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**> (&translation), &length)
                   && length == 2 * sizeof (WORD),
               "one translation"))
        check (translation[0] == 0x0409 && translation[1] == 1252, "translation 0x0409 (U.S. English), code page 1252");

    const struct
    {
        const wchar_t* key;
        const char* expected;
    } strings[] = { { L"CompanyName", Identity::makerName },
                    { L"FileDescription", Identity::productName },
                    { L"FileVersion", Identity::productVersion },
                    { L"ProductName", Identity::productName },
                    { L"ProductVersion", Identity::productVersion } };

    for (const auto& entry : strings)
    {
        const auto query = std::wstring (L"\\StringFileInfo\\040904E4\\") + entry.key;
        wchar_t* value = nullptr;
        const auto found = VerQueryValueW (data.data(), query.c_str(), reinterpret_cast<void**> (&value), &length);
        const auto text = found && value != nullptr ? narrow (value) : std::string ("(missing)");
        check (text == entry.expected, narrow (entry.key) + " \"" + text + "\"");
    }
}

//==============================================================================
void checkFactory (IPluginFactory& factory, TUID controllerId)
{
    PFactoryInfo info {};
    check (factory.getFactoryInfo (&info) == kResultOk, "factory information");
    check (std::string (info.vendor) == Identity::makerName, std::string ("factory vendor \"") + info.vendor + "\"");
    check (std::string (info.url) == Identity::makerWebsiteHost, std::string ("factory URL \"") + info.url + "\"");
    check (std::string (info.email).empty(), "factory e-mail empty");
    check (info.flags == PFactoryInfo::kUnicode, "factory flags kUnicode only");

    if (! check (factory.countClasses() == 2, "two classes"))
        return;

    const auto manufacturer = fourCharCode (Identity::manufacturerCode);
    const auto plugin = fourCharCode (Identity::pluginCode);
    const struct
    {
        const char* category;
        TUID id;
    } expected[] = { { kVstAudioEffectClass, INLINE_UID (0xABCDEF01, 0x9182FAEB, manufacturer, plugin) },
                     { kVstComponentControllerClass, INLINE_UID (0xABCDEF01, 0x1234ABCD, manufacturer, plugin) } };

    IPluginFactory2* factory2 = nullptr;
    IPluginFactory3* factory3 = nullptr;
    factory.queryInterface (IPluginFactory2_iid, reinterpret_cast<void**> (&factory2));
    factory.queryInterface (IPluginFactory3_iid, reinterpret_cast<void**> (&factory3));

    if (! check (factory2 != nullptr && factory3 != nullptr, "IPluginFactory2 and IPluginFactory3"))
        return;

    for (int32 i = 0; i < 2; ++i)
    {
        const auto name = "class " + std::to_string (i) + ": ";
        PClassInfo plain {};
        PClassInfo2 info2 {};
        PClassInfoW wide {};
        factory.getClassInfo (i, &plain);
        factory2->getClassInfo2 (i, &info2);
        factory3->getClassInfoUnicode (i, &wide);

        check (std::string (plain.category) == expected[i].category, name + "category \"" + plain.category + "\"");
        check (std::string (plain.name) == Identity::productName && std::string (info2.name) == Identity::productName
                   && std::wstring (wide.name) == widen (Identity::productName),
               name + "name \"" + plain.name + "\" in every form");
        check (plain.cardinality == PClassInfo::kManyInstances, name + "many instances");
        check (sameId (plain.cid, expected[i].id) && sameId (info2.cid, expected[i].id) && sameId (wide.cid, expected[i].id),
               name + "class ID from 0xABCDEF01, " + (i == 0 ? "0x9182FAEB" : "0x1234ABCD") + ", the two codes");
        check (std::memcmp (plain.cid + 8, Identity::manufacturerCode, 4) == 0
                   && std::memcmp (plain.cid + 12, Identity::pluginCode, 4) == 0,
               name + "the codes fill the last eight bytes, manufacturer first");
        check (std::string (info2.subCategories) == Identity::vst3Category && std::string (wide.subCategories) == Identity::vst3Category,
               name + "sub-categories \"" + info2.subCategories + "\"");
        check (std::string (info2.vendor) == Identity::makerName && std::wstring (wide.vendor) == widen (Identity::makerName),
               name + "vendor \"" + info2.vendor + "\"");
        check (std::string (info2.version) == Identity::productVersion && std::wstring (wide.version) == widen (Identity::productVersion),
               name + "version \"" + info2.version + "\"");
        check (std::string (info2.sdkVersion) == kVstVersionString, name + "SDK version \"" + info2.sdkVersion + "\"");
        check (info2.classFlags == 0 && wide.classFlags == 0, name + "class flags 0");
    }

    std::memcpy (controllerId, expected[1].id, sizeof (TUID));
    factory2->release();
    factory3->release();
}

//==============================================================================
class PlugFrame final : public HostObject<IPlugFrame>
{
public:
    explicit PlugFrame (HWND frameWindow) : HostObject (IPlugFrame_iid), window (frameWindow) {}

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override
    {
        RECT outer { 0, 0, size->getWidth(), size->getHeight() };
        AdjustWindowRect (&outer, GetWindowLongW (window, GWL_STYLE), FALSE);
        SetWindowPos (window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER);
        return view->onSize (size);
    }

private:
    HWND window;
};

//==============================================================================
Vst::ParamID parameterTitled (Vst::IEditController& controller, const wchar_t* title)
{
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};

        if (controller.getParameterInfo (i, info) == kResultOk && std::wstring (info.title) == title)
            return info.id;
    }

    return Vst::kNoParamId;
}

// One process call on samples [offset, offset + numSamples) of both channels.
tresult processStereo (TestHost::Instance& instance, std::vector<float>* input, std::vector<float>* output, size_t offset,
                       int32 numSamples, Vst::IParameterChanges* changes)
{
    float* inputs[] = { input[0].data() + offset, input[1].data() + offset };
    float* outputs[] = { output[0].data() + offset, output[1].data() + offset };
    return instance.process (inputs, 2, outputs, 2, numSamples, changes);
}

constexpr double sampleRate = 48000.0;
constexpr int32 blockSize = 512;
constexpr int32 frameLength = 2048;

void checkProcessing (TestHost::Instance& instance)
{
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    check (instance.processor->setBusArrangements (&stereo, 1, &stereo, 1) == kResultTrue, "stereo in, stereo out accepted");

    Vst::SpeakerArrangement arrangement = 0;
    instance.processor->getBusArrangement (Vst::kOutput, 0, arrangement);
    check (arrangement == Vst::SpeakerArr::kStereo, "output bus is stereo");
    check (instance.component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultOk
               && instance.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultOk,
           "main input and output buses activated");

    const auto reduction = parameterTitled (*instance.controller, L"Reduction");

    if (! check (reduction != Vst::kNoParamId, "a parameter titled Reduction"))
        return;

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    check (instance.processor->setupProcessing (setup) == kResultOk, "48 kHz, 32-bit, 512-sample blocks set up");
    check (instance.component->setActive (true) == kResultOk, "component activated");
    check (instance.processor->getLatencySamples() == (uint32) frameLength, "latency 2048 samples at 48 kHz");
    instance.processor->setProcessing (true);

    // Reduction 0 reaches the audio at the first block; after its 20 ms ramp each channel
    // is its own input delayed by one analysis frame, sample for sample. Before the first
    // frame is out only the round-off of the ramp's suppression may show.
    const size_t length = 100 * blockSize;
    std::vector<float> input[] = { testNoise (length, 11, 0.5f), testNoise (length, 12, 0.5f) };
    std::vector<float> output[] = { std::vector<float> (length), std::vector<float> (length) };
    TestHost::ParameterChanges reductionZero;
    reductionZero.add (reduction, 0.0);
    bool processed = true;

    for (size_t start = 0; start < length; start += blockSize)
        processed &= processStereo (instance, input, output, start, blockSize, start == 0 ? &reductionZero : nullptr) == kResultOk;

    check (processed, std::to_string (length) + " samples processed through IAudioProcessor::process");

    for (int channel = 0; channel < 2; ++channel)
    {
        size_t silentUntil = 0, exactFrom = length;

        while (silentUntil < length && std::abs (output[channel][silentUntil]) < 1.0e-6f)
            ++silentUntil;

        while (exactFrom > frameLength && output[channel][exactFrom - 1] == input[channel][exactFrom - 1 - frameLength])
            --exactFrom;

        const auto name = std::string (channel == 0 ? "left" : "right");
        check (silentUntil >= (size_t) frameLength, name + ": below -120 dB for the first " + std::to_string (silentUntil) + " samples");
        check (exactFrom <= 2 * (size_t) frameLength,
               name + ": the input delayed by 2048 samples from sample " + std::to_string (exactFrom) + " on");
    }

    instance.processor->setProcessing (false);
    check (instance.component->setActive (false) == kResultOk, "component deactivated");
}

//==============================================================================
// 8-bit RGB rows, top row first, through libpng.
bool writePng (const std::wstring& path, int width, int height, const std::vector<uint8_t>& rgb)
{
    FILE* file = _wfopen (path.c_str(), L"wb");

    if (file == nullptr)
        return false;

    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32) width;
    image.height = (png_uint_32) height;
    image.format = PNG_FORMAT_RGB;
    const auto written = png_image_write_to_stdio (&image, file, 0, rgb.data(), 0, nullptr) != 0;
    png_image_free (&image);
    return std::fclose (file) == 0 && written;
}

// The window's client area as 0x00RRGGBB pixels, top row first.
std::vector<uint32_t> captureClientArea (HWND window, int width, int height)
{
    HDC windowDc = GetDC (window);
    HDC memoryDc = CreateCompatibleDC (windowDc);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection (windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* previous = SelectObject (memoryDc, bitmap);
    BitBlt (memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY);

    const auto* first = static_cast<const uint32_t*> (bits);
    std::vector<uint32_t> pixels (first, first + width * height);

    SelectObject (memoryDc, previous);
    DeleteObject (bitmap);
    DeleteDC (memoryDc);
    ReleaseDC (window, windowDc);
    return pixels;
}

void pumpMessages()
{
    MSG message;

    while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage (&message);
        DispatchMessageW (&message);
    }
}

// The editor in a top-level window of ours while audio runs, then the window's client area
// as a PNG.
void saveEditorScreenshot (TestHost::Instance& instance, const std::wstring& path)
{
    auto* view = instance.controller->createView (Vst::ViewType::kEditor);

    if (! check (view != nullptr, "the controller creates its editor view"))
        return;

    check (view->isPlatformTypeSupported (kPlatformTypeHWND) == kResultTrue, "the view takes a HWND parent");
    ViewRect size;
    view->getSize (&size);
    check (size.getWidth() == 960 && size.getHeight() == 620,
           "editor size " + std::to_string (size.getWidth()) + " x " + std::to_string (size.getHeight()));

    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW (nullptr);
    windowClass.lpszClassName = L"CalverinWineTestFrame";
    RegisterClassW (&windowClass);

    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    RECT outer { 0, 0, size.getWidth(), size.getHeight() };
    AdjustWindowRect (&outer, style, FALSE);
    HWND window = CreateWindowW (windowClass.lpszClassName, L"Calverin", style, 0, 0, outer.right - outer.left,
                                 outer.bottom - outer.top, nullptr, nullptr, windowClass.hInstance, nullptr);
    PlugFrame frame (window);
    view->setFrame (&frame);
    check (view->attached (window, kPlatformTypeHWND) == kResultOk, "editor attached to the window");
    ShowWindow (window, SW_SHOW);

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    instance.processor->setupProcessing (setup);
    instance.component->setActive (true);
    instance.processor->setProcessing (true);

    // About two seconds of noise in real time, so the spectrum display has something to show.
    const size_t length = 200 * blockSize;
    std::vector<float> input[] = { testNoise (length, 21, 0.5f), testNoise (length, 22, 0.5f) };
    std::vector<float> output[] = { std::vector<float> (length), std::vector<float> (length) };
    bool processed = true;

    for (size_t start = 0; start < length; start += blockSize)
    {
        processed &= processStereo (instance, input, output, start, blockSize, nullptr) == kResultOk;
        pumpMessages();
        Sleep (1000 * blockSize / (DWORD) sampleRate);
    }

    double energy = 0.0;

    for (size_t i = length / 2; i < length; ++i)
        energy += output[0][i] * output[0][i];

    check (processed && energy > 0.0, "audio ran while the editor was open");

    RECT client {};
    GetClientRect (window, &client);
    const int width = client.right, height = client.bottom;
    const auto unprompted = captureClientArea (window, width, height);

    // JUCE 7 hands its repaints to the window on the display's vertical blank, which wine's
    // DXGI does not report (WaitForVBlank is not implemented), so under wine the editor
    // shows its first paint until the window is told to repaint.
    RedrawWindow (window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const auto pixels = captureClientArea (window, width, height);
    std::printf ("note    before it was told to repaint, the window %s\n",
                 pixels == unprompted ? "was up to date" : "lagged behind the editor");

    std::vector<uint8_t> rgb;
    std::set<uint32_t> colours;

    for (const auto pixel : pixels)
    {
        colours.insert (pixel & 0xffffff);
        rgb.insert (rgb.end(), { (uint8_t) (pixel >> 16), (uint8_t) (pixel >> 8), (uint8_t) pixel });
    }

    check (colours.size() > 1000, "the editor painted its face (" + std::to_string (colours.size()) + " colours)");
    check (writePng (path, width, height, rgb), "screenshot saved to " + narrow (path.c_str()));

    instance.processor->setProcessing (false);
    instance.component->setActive (false);
    check (view->removed() == kResultOk, "editor removed");
    view->release();
    DestroyWindow (window);
    pumpMessages();
}

//==============================================================================
// The bytes a host keeps for a state, as the stream it hands the plug-in.
class ByteStream final : public HostObject<IBStream>
{
public:
    explicit ByteStream (std::string initial = {}) : HostObject (IBStream_iid), bytes (std::move (initial)) {}

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto count = (int32) std::min<size_t> ((size_t) std::max (numBytes, 0), bytes.size() - position);
        std::memcpy (buffer, bytes.data() + position, (size_t) count);
        position += (size_t) count;

        if (numBytesRead != nullptr)
            *numBytesRead = count;

        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        bytes.replace (position, std::min (bytes.size() - position, (size_t) numBytes), static_cast<const char*> (buffer), (size_t) numBytes);
        position += (size_t) numBytes;

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 offset, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? (int64) position : (int64) bytes.size();

        if (base + offset < 0 || base + offset > (int64) bytes.size())
            return kResultFalse;

        position = (size_t) (base + offset);

        if (result != nullptr)
            *result = (int64) position;

        return kResultTrue;
    }

    tresult PLUGIN_API tell (int64* result) override
    {
        if (result != nullptr)
            *result = (int64) position;

        return kResultOk;
    }

    std::string bytes;

private:
    size_t position = 0;
};

std::string savedState (TestHost::Instance& instance)
{
    ByteStream stream;
    instance.component->getState (&stream);
    return stream.bytes;
}

tresult loadState (TestHost::Instance& instance, const std::string& bytes)
{
    ByteStream stream (bytes);
    return instance.component->setState (&stream);
}

// The plug-in's own block: magic, text length, the XML text and a zero byte.
std::string stateBlock (const std::string& xml)
{
    auto block = "VC2!" + std::string (4, '\0') + xml + '\0';
    const auto length = (uint32) xml.size();
    std::memcpy (block.data() + 4, &length, 4);
    return block;
}

// The state's XML is read by the expat this module links: a block that sets Output loads,
// and one cut inside a character reference changes nothing.
void checkState (TestHost::Instance& instance)
{
    const auto before = savedState (instance);
    check (before.compare (0, 4, "VC2!") == 0 && before.find ("<CalverinState>") != std::string::npos, "the state saves");

    check (loadState (instance, stateBlock ("<CalverinState><PARAM id=\"output\" value=\"3\"/></CalverinState>")) == kResultTrue
               && savedState (instance).find ("<PARAM id=\"output\" value=\"3") != std::string::npos,
           "a state that sets Output to 3 dB loads");

    const auto loaded = savedState (instance);
    loadState (instance, stateBlock ("<i>&#x"));
    check (savedState (instance) == loaded, "a state cut inside a character reference changes nothing");
    check (loadState (instance, before) == kResultTrue && savedState (instance) == before, "the first state loads back");
}

// A crash ends the run with its place in the log instead of waiting in wine's debugger.
LONG WINAPI reportCrash (EXCEPTION_POINTERS* exception)
{
    const auto* record = exception->ExceptionRecord;
    HMODULE module = nullptr;
    wchar_t name[MAX_PATH] = L"?";
    GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                        static_cast<LPCWSTR> (record->ExceptionAddress), &module);
    GetModuleFileNameW (module, name, MAX_PATH);
    std::printf ("CRASHED  exception 0x%08lx at %s+0x%llx\n", record->ExceptionCode, narrow (name).c_str(),
                 (unsigned long long) (static_cast<const BYTE*> (record->ExceptionAddress) - reinterpret_cast<const BYTE*> (module)));
    std::fflush (stdout);
    TerminateProcess (GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}
} // namespace

int wmain (int argc, wchar_t** argv)
{
    if (argc != 2 && ! (argc == 4 && std::wstring (argv[2]) == L"--screenshot"))
    {
        std::fprintf (stderr, "usage: calverin_wine_test PATH\\Calverin.vst3 [--screenshot FILE.png]\n");
        return 2;
    }

    SetUnhandledExceptionFilter (reportCrash);
    const std::wstring path = argv[1];
    HMODULE module = LoadLibraryW (path.c_str());

    if (! check (module != nullptr, "LoadLibrary " + narrow (path.c_str())))
        return 1;

    check (exportedNames (module) == std::set<std::string> { "ExitDll", "GetPluginFactory", "InitDll" },
           "exports exactly GetPluginFactory, InitDll and ExitDll");

    std::string imported, foreign;

    for (const auto& library : importedLibraries (module))
    {
        imported += (imported.empty() ? "" : ", ") + library;

        if (! isSystemLibrary (library))
            foreign += " " + library;
    }

    check (foreign.empty(), "imports only DLLs of the system folder: " + imported
                                + (foreign.empty() ? "" : "; not there:" + foreign));

    using EntryPoint = bool (*)();
    using GetFactory = IPluginFactory*(PLUGIN_API*) ();
    const auto initDll = entryPoint<EntryPoint> (module, "InitDll");
    const auto exitDll = entryPoint<EntryPoint> (module, "ExitDll");
    const auto getFactory = entryPoint<GetFactory> (module, "GetPluginFactory");

    if (! check (initDll != nullptr && exitDll != nullptr && getFactory != nullptr, "the three entry points resolve"))
        return 1;

    check (initDll(), "InitDll reports success");
    checkVersionResource (path);

    auto* factory = getFactory();

    if (check (factory != nullptr, "GetPluginFactory returns the factory"))
    {
        TUID controllerId {};
        checkFactory (*factory, controllerId);

        TestHost::HostApplication host ("Calverin wine test");
        TestHost::Instance instance (factory, &host);

        if (check (instance.isValid() && sameId (instance.controllerClassId, controllerId),
                   "component (with IAudioProcessor) and controller created and initialised"))
        {
            checkProcessing (instance);
            checkState (instance);

            if (argc == 4)
                saveEditorScreenshot (instance, argv[3]);

            check (instance.terminate(), "component and controller terminated");
        }

        factory->release();
    }

    check (exitDll(), "ExitDll reports success");
    check (FreeLibrary (module) != 0, "module unloaded");

    std::printf ("\n%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
