// The Python module "calverin": numpy arrays through the renderer's own code (Renderer,
// TakeLearning, RenderSettings), so that an array comes out as calverin-render writes the
// same audio, and a Processor for streams. Audio is processed with the GIL released.

#include "ArrayAudio.h"
#include "Settings.h"
#include "SettingsText.h"

#include "parameters/ParameterTable.h"
#include "files/CheckedInput.h"
#include "parameters/Limits.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "render/TakeLearning.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace py = pybind11;

namespace
{
// The buffers in StreamProcessor and readFile are allocated with this many frames, so no loop may
// put a longer piece into them.
constexpr int blockSize = Limits::renderBlockSize;

//==============================================================================
// Arguments

enum class SampleType
{
    float32,
    float64
};

// Filled by shapeOf, so channels is 1 or 2 wherever the samples are indexed; the loops find a
// sample at frame * channels + channel.
struct AudioShape
{
    juce::int64 frames = 0;
    int channels = 1;
};

[[nodiscard]] std::string typeName (const py::handle value)
{
    return py::str (py::type::handle_of (value).attr ("__name__"));
}

// The result is a new reference to the caller's own array, not a copy. The samples are copied
// later, if at all, by ensure().
[[nodiscard]] py::array checkArray (const py::handle audio, const char* what)
{
    if (! py::isinstance<py::array> (audio))
        throw py::type_error (std::string (what) + " must be a numpy array, not " + typeName (audio));

    return py::reinterpret_borrow<py::array> (audio);
}

[[nodiscard]] SampleType sampleTypeOf (const py::array& audio, const char* what)
{
    const auto dtype = audio.dtype();

    // Kind and byte size decide, so float16 (2 bytes) and int16 (kind 'i') end in the TypeError
    // below. Byte order and strides are not looked at here: ensure() in renderArray, learnFrom and
    // processArray brings the samples into native order, row by row.
    if (dtype.kind() == 'f' && dtype.itemsize() == 4)
        return SampleType::float32;

    if (dtype.kind() == 'f' && dtype.itemsize() == 8)
        return SampleType::float64;

    throw py::type_error (std::string (what) + " must be float32 or float64, not " + std::string (py::str (static_cast<py::handle> (dtype))));
}

[[nodiscard]] std::string shapeText (const py::array& audio)
{
    return py::str (py::tuple (audio.attr ("shape")));
}

// (frames,) is mono; (frames, channels) is soundfile's layout, one row per frame.
[[nodiscard]] AudioShape shapeOf (const py::array& audio, const char* what)
{
    if (audio.ndim() == 1)
        return { (juce::int64) audio.shape (0), 1 };

    // Rows are taken as frames whenever there are 1 or 2 columns, so a (2, 2) array is two stereo
    // frames, even if the caller meant channels first.
    if (audio.ndim() == 2 && (audio.shape (1) == 1 || audio.shape (1) == 2))
        return { (juce::int64) audio.shape (0), (int) audio.shape (1) };

    auto message = std::string (what) + " must have shape (frames,) or (frames, channels) with 1 or 2 channels, not "
                 + shapeText (audio);

    // An array of shape (2, 48000) fails the test above for its 48000 columns and gets this hint,
    // because its 2 rows look like channels.
    if (audio.ndim() == 2 && audio.shape (0) <= 2)
        message += " (for channels first, pass its transpose, .T)";

    throw py::value_error (message);
}

[[nodiscard]] double checkSampleRate (const py::handle rate)
{
    // bool is a subclass of int in Python, so it has to be turned away before the number tests.
    // PyNumber_Check lets in numpy scalars such as numpy.int64, which is neither an int nor a
    // float to Python.
    if (py::isinstance<py::bool_> (rate) || ! (py::isinstance<py::int_> (rate) || py::isinstance<py::float_> (rate) || PyNumber_Check (rate.ptr()) != 0))
        throw py::type_error ("sample_rate must be a number, not " + typeName (rate));

    const auto hertz = py::float_ (py::reinterpret_borrow<py::object> (rate)).cast<double>();

    // NaN and infinity are caught first, so isSupportedRate sees finite rates only.
    if (! std::isfinite (hertz) || ! Limits::isSupportedRate (hertz))
        throw py::value_error ("sample_rate " + std::string (py::repr (rate)) + " Hz is outside " + Limits::rateRange());

    return hertz;
}

[[nodiscard]] juce::MemoryBlock bytesOf (const py::handle data, const char* what)
{
    if (! (py::isinstance<py::bytes> (data) || py::isinstance<py::bytearray> (data) || py::isinstance<py::memoryview> (data)))
        throw py::type_error (std::string (what) + " must be bytes, not " + typeName (data));

    const auto contents = py::bytes (py::reinterpret_borrow<py::object> (data)).cast<std::string>();
    // The block owns a copy of the bytes, so it can be read while the GIL is released, whatever
    // becomes of the caller's object.
    return { contents.data(), contents.size() };
}

// learn() allows zero for start, where it means the beginning of the take, but not for length:
// length=0 gives "length=0 must be more than 0 s".
[[nodiscard]] double checkSeconds (const py::handle value, const char* name, bool zeroAllowed)
{
    if (py::isinstance<py::bool_> (value) || PyNumber_Check (value.ptr()) == 0)
        throw py::type_error (std::string (name) + " must be a number of seconds, not " + typeName (value));

    const auto seconds = py::float_ (py::reinterpret_borrow<py::object> (value)).cast<double>();

    if (! std::isfinite (seconds) || seconds < 0.0 || (! zeroAllowed && seconds == 0.0))
        throw py::value_error (std::string (name) + "=" + std::string (py::repr (value))
                               + (zeroAllowed ? " must not be negative" : " must be more than 0 s"));

    return seconds;
}

//==============================================================================
// Settings, in the renderer's own form; a state is checked against a probe processor.

[[nodiscard]] RenderSettings makeSettings (const SettingValues& values, const juce::MemoryBlock* state)
{
    // Callers run this with the GIL released, so it may touch no Python object. A refused state
    // leaves as std::invalid_argument, which pybind11 turns into a ValueError after the callers'
    // scopes have taken the GIL back.
    RenderSettings settings;

    if (state != nullptr)
        if (const auto error = settings.loadStateData (*state, CalverinProcessor()); error.isNotEmpty())
            throw std::invalid_argument ("state: " + error.toStdString());

    // Must follow the state: values given as keywords then replace those the state brought. In the
    // other order the state would overwrite what the caller asked for.
    settings.setParameters (values.parameters);
    return settings;
}

//==============================================================================
// Whole arrays

template <typename Sample>
[[nodiscard]] py::array renderArray (const py::array& audio, AudioShape shape, double rate, const SettingValues& values,
                                     const std::optional<juce::MemoryBlock>& state)
{
    // Hands back the same array when it is already row by row in this sample type, and a converted
    // copy otherwise. InterleavedReader depends on that layout: in a stereo array, frame 3 of
    // channel 1 has to be element 3 * 2 + 1 = 7, which a transposed or strided view would not
    // give.
    const auto input = py::array_t<Sample, py::array::c_style | py::array::forcecast>::ensure (audio);
    // The shape comes from the input array and not from AudioShape, so mono given as (frames,)
    // returns as (frames,) and not as (frames, 1).
    py::array_t<Sample> output (std::vector<py::ssize_t> (audio.shape(), audio.shape() + audio.ndim()));
    // Fetched while the GIL is still held; from here on the renderer sees plain pointers. Both
    // arrays are locals outside the inner scope, so they outlive the reader and writer that point
    // into them.
    auto* destination = output.mutable_data();
    RenderOutcome outcome;

    {
        // Declared first in its scope and so destroyed last: the GIL comes back after the
        // renderer, reader and writer are gone, also when an exception passes through. Nothing
        // below it in this scope may create, copy or release a Python object.
        py::gil_scoped_release release;
        const auto settings = makeSettings (values, state.has_value() ? &*state : nullptr);
        RenderRequest request;
        request.listenRemoved = values.listenRemoved.value_or (false);

        // Reader and writer get the same frame count, channels and rate. The writer refuses
        // anything beyond shape.frames, so the renderer cannot run past the end of the output
        // array.
        InterleavedReader<Sample> reader (input.data(), shape.frames, shape.channels, rate);
        InterleavedWriter<Sample> writer (destination, shape.frames, shape.channels, rate);
        outcome = Renderer (settings, request).render (reader, writer);
    }

    // The count matters as much as the error: the output array starts uninitialised, so a render
    // that stopped short would otherwise hand back arbitrary samples at its end.
    if (outcome.error.isNotEmpty() || outcome.samplesWritten != shape.frames)
        throw std::runtime_error ("processing failed: " + outcome.error.toStdString());

    return std::move (output);
}

// process()'s keyword for each parameter, in table order.
using ParameterHandles = std::array<py::handle, ParameterTable::count>;

// Takes bare handles, which accept any object, so a wrong type reaches the checks here and gets
// their messages. Everything that has to read Python objects is done in this function, under the
// GIL; renderArray then works on the checked C++ values and the two arrays' memory.
py::array process (const py::handle audioArgument, const py::handle sampleRate, const ParameterHandles& parameters,
                   const py::handle listenRemoved, const py::handle state)
{
    const auto audio = checkArray (audioArgument, "audio");
    const auto type = sampleTypeOf (audio, "audio");
    const auto shape = shapeOf (audio, "audio");
    const auto rate = checkSampleRate (sampleRate);

    py::dict settings;

    // parameters[i] belongs to the table's entry i, an order defineProcess guarantees. Keywords
    // the caller left out are in the dict too, as None, unlike those of a Processor, where
    // keywordsOf refuses None.
    for (std::size_t i = 0; i < ParameterTable::count; ++i)
        settings[ParameterTable::all[i]->id] = parameters[i];

    settings["listen_removed"] = listenRemoved;
    const auto values = checkSettings (settings, true);

    // None and an empty bytes object differ here: None means no state at all, while empty bytes
    // make a block of size 0 that still goes through loadStateData.
    const auto stateBlock = state.is_none() ? std::nullopt : std::optional<juce::MemoryBlock> (bytesOf (state, "state"));

    // The sample type is chosen once for the whole take. float64 input keeps its type up to
    // InterleavedReader, which narrows each sample to float, and InterleavedWriter widens the
    // result again.
    return type == SampleType::float32 ? renderArray<float> (audio, shape, rate, values, stateBlock)
                                       : renderArray<double> (audio, shape, rate, values, stateBlock);
}

//==============================================================================
// Learning

struct LearnResult
{
    std::optional<double> decay;
    int captures = 0;
    int capturesWithDecay = 0;
    std::optional<double> spread;
    std::vector<std::optional<double>> captureDecays;
    double start = 0.0;
    double length = 0.0;
    std::string message;
};

[[nodiscard]] LearnResult resultOf (const LearnOutcome& outcome)
{
    LearnResult result;

    // With any other verdict decay stays empty and reaches Python as None, even if single captures
    // found a decay; those can still be seen in captureDecays.
    if (outcome.verdict == LearnVerdict::learned)
        result.decay = outcome.decaySeconds;

    result.captures = (int) outcome.captureDecays.size();
    result.capturesWithDecay = outcome.capturesWithDecay();

    // Set only when both ends exist. Captures of 0.8 s, none and 1.1 s give a spread of about 0.3
    // s; when no capture found a decay it stays empty rather than 0, which would read as perfect
    // agreement.
    if (const auto smallest = outcome.smallestDecay(), largest = outcome.largestDecay(); smallest && largest)
        result.spread = (double) (*largest - *smallest);

    // A capture without a decay keeps its place as an empty entry, so the list is as long as
    // captures says and an index still names the capture.
    for (const auto& decay : outcome.captureDecays)
        result.captureDecays.push_back (decay.has_value() ? std::optional<double> (*decay) : std::nullopt);

    result.start = outcome.sectionStartSeconds;
    result.length = outcome.sectionSeconds;
    result.message = TakeLearning::describe (outcome).toStdString();
    return result;
}

template <typename Sample>
[[nodiscard]] LearnOutcome learnFrom (const py::array& audio, AudioShape shape, double rate, const LearnSection& section)
{
    const auto input = py::array_t<Sample, py::array::c_style | py::array::forcecast>::ensure (audio);
    // Comes after input on purpose. Locals are destroyed in reverse order, so the GIL is back
    // before input drops its reference to the array, which may be a copy that is freed right
    // there.
    py::gil_scoped_release release;

    // Learning takes no settings from the caller, so the renderer gets default ones; only the
    // section in the request varies. There is no writer, since learnOnly returns its finding and
    // no audio.
    const RenderSettings settings;
    RenderRequest request;
    request.learn = section;

    InterleavedReader<Sample> reader (input.data(), shape.frames, shape.channels, rate);
    return Renderer (settings, request).learnOnly (reader);
}

LearnResult learn (const py::handle audioArgument, const py::handle sampleRate, const py::handle start, const py::handle length)
{
    const auto audio = checkArray (audioArgument, "audio");
    const auto type = sampleTypeOf (audio, "audio");
    const auto shape = shapeOf (audio, "audio");
    const auto rate = checkSampleRate (sampleRate);

    LearnSection section;
    section.startSeconds = checkSeconds (start, "start", true);

    // When length is None, lengthSeconds keeps the value LearnSection gives it, which stands for
    // the rest of the take.
    if (! length.is_none())
        section.lengthSeconds = checkSeconds (length, "length", false);

    return resultOf (type == SampleType::float32 ? learnFrom<float> (audio, shape, rate, section)
                                                 : learnFrom<double> (audio, shape, rate, section));
}

// Goes through Python objects so that repr() prints the number as Python would: 1.19 gives "1.19",
// where std::to_string would give "1.190000", and an empty value gives "None".
[[nodiscard]] py::object optionalRepr (const std::optional<double>& value)
{
    return value.has_value() ? py::object (py::float_ (*value)) : py::object (py::none());
}

std::string describeResult (const LearnResult& result)
{
    return "LearnResult(decay=" + std::string (py::repr (optionalRepr (result.decay))) + ", captures=" + std::to_string (result.captures)
         + ", captures_with_decay=" + std::to_string (result.capturesWithDecay)
         + ", spread=" + std::string (py::repr (optionalRepr (result.spread))) + ")";
}

//==============================================================================
// Streams

class StreamProcessor
{
public:
    // By the time the body runs, the member initialisers have built the processor and the buffer.
    // The settings and listenRemoved must be in place before prepare(), which passes listenRemoved
    // on and readies the processor for its first block. No lock is needed, as no other thread can
    // know the object yet.
    StreamProcessor (double rate, int channelCount, const SettingValues& values)
        : sampleRate (rate), channels (channelCount), buffer (channelCount, blockSize)
    {
        py::gil_scoped_release release;
        listenRemoved = values.listenRemoved.value_or (false);
        makeSettings (values, nullptr).applyTo (*processor);
        prepare();
    }

    ~StreamProcessor()
    {
        // The explicit reset() below puts the processor's destruction inside this scope. Left to
        // the member's own destructor, it would happen after the body, with the GIL held again.
        py::gil_scoped_release release;
        processor.reset();
    }

    StreamProcessor (const StreamProcessor&) = delete;
    StreamProcessor& operator= (const StreamProcessor&) = delete;

    py::array process (const py::handle blockArgument)
    {
        const auto block = checkArray (blockArgument, "block");
        const auto type = sampleTypeOf (block, "block");
        const auto shape = shapeOf (block, "block");

        // processFrames steps through the samples by the Processor's own channel count. A mono
        // block of 480 frames given to a stereo Processor would be read as 960 samples, twice what
        // it holds.
        if (shape.channels != channels)
            throw py::value_error ("this Processor has " + std::to_string (channels) + (channels == 1 ? " channel" : " channels")
                                   + ", the block has shape " + shapeText (block));

        return type == SampleType::float32 ? processArray<float> (block, shape) : processArray<double> (block, shape);
    }

    void set (const SettingValues& values)
    {
        // The order is the rule for this class: let the GIL go, then take the mutex. On the way
        // out the mutex is freed first and only then is the GIL awaited. A thread that waited for
        // the GIL with the mutex in hand could block for good against one that holds the GIL and
        // waits for the mutex.
        py::gil_scoped_release release;
        // Built before the lock, so that a block being processed on another thread is not held up
        // by it.
        auto settings = makeSettings (values, nullptr);
        const std::lock_guard lock (mutex);
        settings.applyTo (*processor);

        // set(decay=1.0) says nothing about listen_removed, so the earlier choice stays.
        if (values.listenRemoved.has_value())
        {
            // Kept in the member as well as in the processor, because reset() and setState() read
            // it from here later.
            listenRemoved = *values.listenRemoved;
            applyListenRemoved();
        }
    }

    void reset()
    {
        py::gil_scoped_release release;
        const std::lock_guard lock (mutex);
        // Prepares again with the same rate, channels and listenRemoved; the parameters live in
        // the processor and are not touched here.
        prepare();
    }

    [[nodiscard]] int latency()
    {
        // The one place where the mutex is awaited with the GIL held. It relies on the other
        // methods never asking for the GIL before they have given up the mutex.
        const std::lock_guard lock (mutex);
        return processor->getLatencySamples();
    }

    [[nodiscard]] py::bytes getState()
    {
        // Plain memory, filled without the GIL. The Python bytes object is made from it only after
        // the inner scope has ended, since creating one needs the GIL.
        juce::MemoryBlock block;

        {
            py::gil_scoped_release release;
            const std::lock_guard lock (mutex);
            processor->getStateInformation (block);
        }

        return { static_cast<const char*> (block.getData()), block.getSize() };
    }

    void setState (const juce::MemoryBlock& data)
    {
        py::gil_scoped_release release;
        RenderSettings settings;
        // Taken before the load and not just before applyTo, because here the live processor
        // serves as the probe that makeSettings builds afresh.
        const std::lock_guard lock (mutex);

        // A refused state throws before applyTo, so none of its settings are applied and the
        // stream goes on with the ones it had.
        if (const auto error = settings.loadStateData (data, *processor); error.isNotEmpty())
            throw std::invalid_argument ("state: " + error.toStdString());

        settings.applyTo (*processor);
        // Puts the member's choice back on the processor, so listen_removed=True given earlier
        // outlasts set_state().
        applyListenRemoved(); // a loaded state switches listening off, as in the plug-in
    }

    // Both are const and so can be read from Python and by __repr__ without the mutex.
    const double sampleRate;
    const int channels;

private:
    // As the renderer prepares its processor for a file: the same layout, block size and
    // treatment of the removed signal.
    void prepare() { prepareForRender (*processor, sampleRate, channels, listenRemoved); }

    void applyListenRemoved()
    {
        // The two flags go together: the processor is told it runs offline exactly when the
        // removed signal is not wanted. Setting one without the other would break the pairing that
        // set() and setState() rely on.
        processor->setNonRealtime (! listenRemoved);
        processor->listenRemoved = listenRemoved;
    }

    template <typename Sample>
    py::array processArray (const py::array& block, AudioShape shape)
    {
        // As in renderArray, the samples are brought into row-by-row order first. The result goes
        // into a new array, so the caller's block is left as it was.
        const auto input = py::array_t<Sample, py::array::c_style | py::array::forcecast>::ensure (block);
        py::array_t<Sample> output (std::vector<py::ssize_t> (block.shape(), block.shape() + block.ndim()));
        auto* destination = output.mutable_data();

        {
            // Only the sample loop runs in this scope; the arrays are made before it and returned
            // after it, with the GIL held.
            py::gil_scoped_release release;
            const std::lock_guard lock (mutex);
            processFrames (input.data(), destination, shape.frames);
        }

        return std::move (output);
    }

    // In pieces of at most the prepared block size; the output does not depend on them.
    template <typename Sample>
    void processFrames (const Sample* source, Sample* destination, juce::int64 frames)
    {
        // A block of two and a half times blockSize runs as three pieces, the last one half full.
        // A block of no frames skips the loop and gives an empty array back.
        for (juce::int64 done = 0; done < frames;)
        {
            const auto count = (int) std::min ((juce::int64) blockSize, frames - done);
            // The last argument keeps the memory allocated in the constructor: count never exceeds
            // blockSize, so only the visible length changes. The old contents need no clearing, as
            // the loop below overwrites each sample of each channel.
            buffer.setSize (channels, count, false, false, true);

            for (int c = 0; c < channels; ++c)
            {
                auto* samples = buffer.getWritePointer (c);

                // Takes one channel out of the interleaved frames: with 2 channels, done = 1000, i
                // = 5 and c = 1, the sample is element 1005 * 2 + 1 = 2011. The loop after
                // processBlock uses the same index to put the result back.
                for (int i = 0; i < count; ++i)
                    samples[i] = static_cast<float> (source[(done + i) * channels + c]);
            }

            // Works in place: the buffer goes in with the input and comes out with the output, so
            // the input has to be copied in completely before this call.
            processor->processBlock (buffer, midi);

            for (int c = 0; c < channels; ++c)
            {
                const auto* samples = buffer.getReadPointer (c);

                for (int i = 0; i < count; ++i)
                    destination[(done + i) * channels + c] = static_cast<Sample> (samples[i]);
            }

            // Advances by the piece just done, so source and destination stay in step and the loop
            // ends exactly at frames.
            done += count;
        }
    }

    std::mutex mutex; // one block at a time, whatever the threads calling in
    std::unique_ptr<CalverinProcessor> processor = std::make_unique<CalverinProcessor>();
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    bool listenRemoved = false;
};

[[nodiscard]] int checkChannels (const py::handle value)
{
    // True is an int to Python and would pass as 1, so bool is refused by name. Only Python's own
    // int is taken here; a numpy integer, which checkSampleRate accepts, raises the TypeError.
    if (py::isinstance<py::bool_> (value) || ! py::isinstance<py::int_> (value))
        throw py::type_error ("channels must be 1 or 2, not " + typeName (value));

    const auto channels = value.cast<long long>();

    if (channels != 1 && channels != 2)
        throw py::value_error ("channels must be 1 or 2, not " + std::to_string (channels));

    return (int) channels;
}

// For a Processor, leaving a keyword out is the way not to set it, so an explicit None is an
// error. In process() None is the keywords' default and has to be let through, which is why that
// path does not come through here.
[[nodiscard]] py::dict keywordsOf (const py::kwargs& settings)
{
    py::dict copy;

    for (const auto& [key, value] : settings)
    {
        if (value.is_none())
            throw py::type_error (py::cast<std::string> (key) + " must not be None");

        copy[key] = value;
    }

    return copy;
}

//==============================================================================
// Files, read as the renderer reads them

[[noreturn]] void raise (PyObject* type, const std::string& message)
{
    // Serves exception types chosen at run time, such as FileNotFoundError. error_already_set
    // picks up the error set just before it, so both lines need the GIL; readFile therefore calls
    // this only outside its released scope.
    PyErr_SetString (type, message.c_str());
    throw py::error_already_set();
}

// The whole file as float32 frames, with the renderer's reader and its integrity check: a
// damaged file gives what is there and the damage, as calverin-render warns of it.
py::tuple readFile (const py::handle pathArgument, const std::optional<int> track)
{
    // 0 must not get through from the caller, because further down 0 is what stands for no choice
    // of track.
    if (track.has_value() && *track < 1)
        throw py::value_error ("track must be 1 or more (the sound tracks count from 1), not " + std::to_string (*track));

    // os.fspath gives a str back unchanged, asks a PathLike for its path and raises TypeError for
    // anything else. It may also return bytes, which the next check turns away.
    const auto typed = py::module_::import ("os").attr ("fspath") (pathArgument);

    if (! py::isinstance<py::str> (typed))
        throw py::type_error ("path must be a str or os.PathLike of str, not " + typeName (typed));

    // Always a file: "-" names a file here, not standard input.
    const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (typed.cast<std::string>())).getFullPathName();

    // Tested ahead of opening so that a missing file gets its own exception type; errors from
    // openCheckedInput become OSError or ValueError.
    if (! juce::File (path).exists())
        raise (PyExc_FileNotFoundError, path.toStdString() + ": no such file");

    const AudioFormats formats;
    // The integrity is dereferenced below without a test, so the file has to be measured as part
    // of this call.
    const auto opened = openCheckedInput (path, formats, nullptr, Measuring::atOnce, track.value_or (0));

    // readFailed separates a file that could not be read (OSError) from one that was read and
    // refused (ValueError).
    if (opened.error.isNotEmpty())
        raise (opened.readFailed ? PyExc_OSError : PyExc_ValueError, path.toStdString() + ": " + opened.error.toStdString());

    auto& reader = *opened.reader;
    const auto& integrity = *opened.input.integrity;

    const auto frames = reader.lengthInSamples;
    const auto channels = (int) reader.numChannels;
    // Always two-dimensional: a mono file gives (frames, 1), not (frames,). process() accepts
    // both.
    py::array_t<float> audio (std::vector<py::ssize_t> { (py::ssize_t) frames, channels });
    auto* destination = audio.mutable_data();
    auto readWhole = true;

    {
        py::gil_scoped_release release;
        juce::AudioBuffer<float> block (channels, blockSize);

        // Stops after the first failed read. That piece is still copied, but the whole array is
        // dropped when the error is raised below, after the GIL is back.
        for (juce::int64 start = 0; start < frames && readWhole; start += blockSize)
        {
            const auto count = (int) std::min<juce::int64> (blockSize, frames - start);
            readWhole = reader.read (block.getArrayOfWritePointers(), channels, start, count);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < count; ++i)
                    destination[(start + i) * channels + c] = block.getSample (c, i);
        }
    }

    // Either sign is enough: a read that returned false, or an error the input noted along the way
    // although the reads returned true. The noted error is preferred as the message because it
    // says more than "read error".
    if (! readWhole || opened.readStatus->error.isNotEmpty())
        raise (PyExc_OSError, path.toStdString() + ": " + (opened.readStatus->error.isNotEmpty() ? opened.readStatus->error.toStdString() : std::string ("read error")));

    // Damage is returned and not raised, so the caller gets the audio that is there together with
    // the reason; a whole file gives None.
    const auto damage = integrity.isDamaged() ? py::object (py::str (integrity.damage.toStdString())) : py::object (py::none());
    // A whole rate comes back as an int, as soundfile gives it and soundfile.write wants it.
    const auto rate = reader.sampleRate == std::floor (reader.sampleRate) ? py::object (py::int_ ((long long) reader.sampleRate))
                                                                          : py::object (py::float_ (reader.sampleRate));
    return py::make_tuple (std::move (audio), rate, damage);
}

//==============================================================================
// Documentation

const std::string settingsText = "Settings (keyword arguments; ranges and defaults as in the plug-in):\n\n" + SettingsText::describeSettings()
                               + "    listen_removed   True or False, default False: output what is removed instead\n";

// Uses settingsText, so it must stay below it: strings at namespace scope are initialised in the
// order they are defined in the file.
const std::string processDoc = "process(audio: numpy.ndarray, sample_rate: float, *, " + SettingsText::signatureKeywords()
                             + R"(, listen_removed: bool = False, state: bytes | None = None) -> numpy.ndarray

De-reverberate a whole take, as calverin-render does a file.

audio: float32 or float64 numpy array, shape (frames,) or (frames, channels)
    with 1 or 2 channels (soundfile's layout). Processed in float32, as the
    renderer processes files.
sample_rate: )" + Limits::rateRangeNumbers() + R"( (Hz).

Returns a new array of the input's shape and dtype, aligned with the input (the
processor's latency is removed): bit for bit what `calverin-render --float`
writes for the same audio and settings.

A setting left at None takes its value from `state` when one is given, and the
plug-in's default otherwise. `state` is what `calverin-render --state` reads:
a state block saved by the plug-in (Processor.get_state(), a host's saved
state), a .vstpreset holding one, or its XML.

)" + settingsText
                             + R"(
Raises TypeError for a wrong type, ValueError for a wrong shape, channel count,
sample rate, out-of-range setting (the message gives the range) or damaged state.
The GIL is released while the audio is processed.)";

// The signature in the first line is written by hand and has to be kept in step with the arguments
// and defaults in module.def.
const std::string learnDoc = R"(learn(audio: numpy.ndarray, sample_rate: float, *, start: float = 0.0, length: float | None = None) -> LearnResult

Learn the room's decay time from a take, as `calverin-render --learn` does.

The plug-in's analysis and estimator run over successive 8 s captures of the
section (the last one ends at its end); the result is the median of the
captures' decays, snapped to the Decay parameter's step. `start` and `length`
(seconds) choose the section, as `--learn-from START:LENGTH` does; the default
is the whole take.

Returns a LearnResult; its `decay` (None when nothing was learned) goes
straight into process(..., decay=result.decay). The GIL is released while the
audio is analysed.)";

const std::string readDoc = R"(read(path: str | os.PathLike, *, track: int | None = None) -> tuple[numpy.ndarray, int | float, str | None]

Read an audio or video file as calverin-render reads it: returns the audio as
float32 of shape (frames, channels), the sample rate (an int when it is a whole
number of Hz, as soundfile gives it), and what is wrong with
the file (None when it is whole). A damaged file, such as one cut short in
transfer, gives the audio that is there, as the renderer renders it with its
warning "damaged: <what is wrong>; rendered what is there".

WAV, AIFF and FLAC are read by the renderer's own readers; media files (MP3,
M4A/AAC, Opus, Ogg Vorbis, the sound of MP4, MOV, MKV, WebM, ...) are decoded
at their own rate with the codec's priming samples and end padding removed, as
the container declares them. `track` chooses the sound track, from 1, as
`--track` does (default: the file's default track).

Raises FileNotFoundError when there is no such file, ValueError for a file that
calverin-render refuses (not audio or video, more than 2 channels, an
unsupported rate, no such track), OSError for a read error.)";

const std::string processorInitDoc = "__init__(sample_rate: float, channels: int, **settings) -> None\n\n"
                                     "A processor for this rate (" + Limits::rateRange() + ") and 1 or 2 channels, with the settings given\n"
                                     "and the plug-in's defaults for the rest.";

const std::string processorDoc = R"(A Calverin processor for streams: feed blocks, get blocks back.

Processor(sample_rate, channels, **settings): channels is 1 or 2; the settings
are process()'s keywords. The output is delayed by `latency` frames; otherwise
a stream gives what process() gives for the whole take, whatever the block
sizes.

)" + settingsText;

// Ignores its number and is always a handle. It exists so that expanding an index pack yields one
// handle argument per table entry: indices 0, 1, 2 give three.
template <std::size_t>
using ParameterHandle = py::handle;

// process() with a keyword for each parameter of the table, in its order.
template <std::size_t... index>
void defineProcess (py::module_& module, std::index_sequence<index...>)
{
    // The lambda's arguments and the keyword names expand from the same index pack, so the keyword
    // named by entry i always lands in parameters[i]. A new table entry becomes a keyword of
    // process() without a change here.
    module.def (
        "process",
        [] (const py::handle audio, const py::handle sampleRate, const ParameterHandle<index>... parameters,
            const py::handle listenRemoved, const py::handle state) {
            return process (audio, sampleRate, { parameters... }, listenRemoved, state);
        },
        processDoc.c_str(), py::arg ("audio"), py::arg ("sample_rate"), py::kw_only(),
        (py::arg (ParameterTable::all[index]->id) = py::none())..., py::arg ("listen_removed") = false,
        py::arg ("state") = py::none());
}
} // namespace

PYBIND11_MODULE (calverin, module)
{
    // The processor and its parameters expect the framework's runtime, as in the renderer.
    // It is never shut down: processors may still exist while the interpreter exits.
    static const auto* runtime = new juce::ScopedJuceInitialiser_GUI();
    // The pointer is never read again; this only keeps the compiler from warning about it.
    juce::ignoreUnused (runtime);

    // The docstrings carry the signatures in Python's own types.
    py::options options;
    // Affects only functions defined while options is alive, so it must come before the first def.
    // Without it pybind11 would put its own signature line above each docstring.
    options.disable_function_signatures();

    module.doc() = "Calverin: room de-reverberation for numpy arrays, bit for bit as calverin-render.\n\n"
                   "process() de-reverberates a take, learn() estimates its room's decay time,\n"
                   "read() reads a file as the renderer does, and Processor streams blocks. Audio\n"
                   "arrays are float32 or float64, shaped (frames,) or (frames, channels) as\n"
                   "soundfile reads them.";

    // No constructor is bound, so Python code gets a LearnResult only from learn(), and the fields
    // can be read but not assigned. The optionals arrive as a float or None and capture_decays as
    // a list, through pybind11/stl.h.
    py::class_<LearnResult> (module, "LearnResult", "What learn() found: the decay in seconds (None when none) and how.")
        .def_readonly ("decay", &LearnResult::decay, "The learned decay in seconds, snapped to Decay's step; None when none was found.")
        .def_readonly ("captures", &LearnResult::captures, "The number of 8 s captures looked at.")
        .def_readonly ("captures_with_decay", &LearnResult::capturesWithDecay, "How many of them found a decay.")
        .def_readonly ("spread", &LearnResult::spread, "The largest minus the smallest capture decay (s); None when none.")
        .def_readonly ("capture_decays", &LearnResult::captureDecays, "Each capture's decay (s), None where it found none.")
        .def_readonly ("start", &LearnResult::start, "Where the section learned from starts (s).")
        .def_readonly ("length", &LearnResult::length, "How much audio the section holds (s).")
        .def_readonly ("message", &LearnResult::message, "The renderer's learning line, e.g. 'learned decay 1.19 s from 2 of 2 captures of 8 s'.")
        .def ("__repr__", &describeResult);

    defineProcess (module, std::make_index_sequence<ParameterTable::count>());

    // The defaults pass through the same checks as given values: 0.0 is an allowed start, and None
    // skips the check of length.
    module.def ("learn", &learn, learnDoc.c_str(), py::arg ("audio"), py::arg ("sample_rate"), py::kw_only(),
                py::arg ("start") = 0.0, py::arg ("length") = py::none());

    // track is an optional int in readFile's own signature, so pybind11 turns None into an empty
    // value and itself refuses what is not an integer.
    module.def ("read", &readFile, readDoc.c_str(), py::arg ("path"), py::kw_only(), py::arg ("track") = py::none());

    py::class_<StreamProcessor> (module, "Processor", processorDoc.c_str())
        .def (py::init ([] (const py::handle rate, const py::handle channels, const py::kwargs& settings) {
                  // The arguments are checked before a processor is built, with the GIL held; the
                  // constructor then releases it for the costly part.
                  const auto hertz = checkSampleRate (rate);
                  const auto count = checkChannels (channels);
                  return std::make_unique<StreamProcessor> (hertz, count, checkSettings (keywordsOf (settings), true));
              }),
              py::arg ("sample_rate"), py::arg ("channels"),
              processorInitDoc.c_str())
        .def (
            "process", [] (StreamProcessor& self, const py::handle block) { return self.process (block); }, py::arg ("block"),
            "process(block: numpy.ndarray) -> numpy.ndarray\n\n"
            "Process the next block: float32 or float64, shape (frames,) or (frames, channels) with the\n"
            "Processor's channels. Returns a new array of the same shape and dtype, delayed by `latency`\n"
            "frames. The GIL is released while the block is processed.")
        .def (
            "set", [] (StreamProcessor& self, const py::kwargs& settings) { self.set (checkSettings (keywordsOf (settings), true)); },
            "set(**settings) -> None\n\nChange settings (process()'s keywords) from the next block on.")
        .def ("reset", &StreamProcessor::reset, "reset() -> None\n\nForget the audio so far, as for a new stream; the settings stay.")
        .def_property_readonly ("latency", &StreamProcessor::latency, "The output's delay in frames (one analysis frame).")
        .def_readonly ("sample_rate", &StreamProcessor::sampleRate, "The rate the Processor runs at (Hz).")
        .def_readonly ("channels", &StreamProcessor::channels, "1 or 2.")
        .def ("get_state", &StreamProcessor::getState,
              "get_state() -> bytes\n\nThe settings as the plug-in saves them in a host's project (bytes); calverin-render --state and\n"
              "process(state=...) read them too.")
        .def (
            "set_state", [] (StreamProcessor& self, const py::handle data) { self.setState (bytesOf (data, "state")); },
            py::arg ("state"),
            "set_state(state: bytes) -> None\n\nLoad settings saved by the plug-in in a host (or by get_state()); also a .vstpreset holding\n"
            "them, or their XML. The settings apply from the next block and glide there, as when a host\n"
            "loads a state while playing; reset() then starts anew. ValueError when the bytes hold no\n"
            "Calverin state.")
        .def ("__repr__", [] (const StreamProcessor& self) {
            // repr() of a Python float gives, for example, "Processor(sample_rate=48000.0,
            // channels=2)".
            return "Processor(sample_rate=" + std::string (py::repr (py::float_ (self.sampleRate)))
                 + ", channels=" + std::to_string (self.channels) + ")";
        });
}
