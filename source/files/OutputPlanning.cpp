/*
 * Works out where each input's output goes and in which format, without writing anything, and
 * refuses combinations that cannot work. planOutputs settles once whether -o means a folder, then
 * hands each input to planOne, which fills in the plan and passes it through checkFormat. Each
 * plan is then compared with the inputs and with the plans already accepted. Errors travel as
 * text, empty for success, and the first one ends the planning.
 */
#include "OutputPlanning.h"

#include "FileStreams.h"

#include <filesystem>

namespace
{
// The input's own extension when the format stays, the format's usual one otherwise.
[[nodiscard]] juce::String outputName (const InputFile& input, FileFormat format, const juce::String& suffix)
{
    FileFormat byExtension {};
    // byExtension counts only if the lookup succeeds. Keeping the input's own extension preserves
    // its spelling: talk.MP3 staying MP3 becomes talk-dereverb.MP3, not the usual form from
    // extensionFor().
    const auto keepsExtension = formatFromExtension (input.file, byExtension) && byExtension == format;
    const auto extension = keepsExtension ? input.file.getFileExtension() : extensionFor (format);
    return input.file.getFileNameWithoutExtension() + suffix + extension;
}

[[nodiscard]] bool sameFile (const juce::File& a, const juce::File& b)
{
    // Equal paths match even when neither file exists yet, which the comparison on disk below
    // cannot tell.
    if (a == b)
        return true;

    // equivalent() also sees through symbolic and hard links. With an error code it returns false
    // instead of throwing when a file is missing, as a new output normally is.
    std::error_code error;
    return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}

[[nodiscard]] bool namesFolder (const juce::String& path)
{
    // A trailing slash names a folder even before it exists; without one, the folder must already
    // be there, or a single input's -o is taken as a file name.
    return path.endsWithChar ('/') || juce::File::getCurrentWorkingDirectory().getChildFile (path).isDirectory();
}

// What the planned format cannot do.
juce::String checkFormat (const InputFile& input, const OutputRequest& request, const OutputPlan& plan)
{
    // Reached when no format was requested and the input's own, unwritable one was carried over
    // into the plan.
    if (plan.format == FileFormat::otherMedia)
        return "'" + input.name + "' is in a format that is not written here: choose an output format with -o or --format ("
             + formatNames() + ")";

    if (request.floatSamples && plan.format != FileFormat::wav)
        return "32-bit float output needs WAV, not " + formatName (plan.format) + " (add --format wav)";

    if (request.bitRate > 0 && ! isMediaFormat (plan.format))
        return "--bitrate is for compressed outputs (MP3, M4A, Opus, ...), not " + formatName (plan.format);

    // The plan for standard output has no file, so it is tested first and isWrittenInPlace() sees
    // only a real target.
    if (! isStreamable (plan.format) && (plan.standardOutput || isWrittenInPlace (plan.file)))
        return formatName (plan.format) + " cannot be written to " + (plan.standardOutput ? "standard output" : "'" + plan.file.getFullPathName() + "'")
             + ": the file is completed at its start once it is finished (write a file, or use Matroska: --format mkv)";

    return {};
}

juce::String planOne (const InputFile& input, const OutputRequest& request, bool intoFolder, OutputPlan& plan)
{
    FileFormat requested {};
    const auto formatGiven = formatFromName (request.format, requested);
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    // The order of the branches matters: "-" comes first so that standard input can go to standard
    // output. The next branch then refuses standard input wherever the output's name would have to
    // be made from the input's.
    if (request.outputPath == "-")
    {
        plan.standardOutput = true;
        plan.format = formatGiven ? requested : FileFormat::wav;
    }
    else if (input.name == "-" && (intoFolder || request.outputPath.isEmpty()))
    {
        return "standard input needs an output file name with -o, not a folder";
    }
    else if (request.outputPath.isNotEmpty() && ! intoFolder)
    {
        plan.file = cwd.getChildFile (request.outputPath);
        FileFormat byExtension {};
        const auto extensionKnown = formatFromExtension (plan.file, byExtension);

        // Extension and --format must agree only when both are known. With --format wav, an
        // unrecognised extension is kept and the file is written as WAV.
        if (formatGiven && extensionKnown && byExtension != requested)
            return "output '" + request.outputPath + "' does not match --format " + request.format;

        if (! formatGiven && ! extensionKnown)
            return "cannot tell the format of output '" + request.outputPath + "' (use " + formatNames (".") + ", or --format)";

        plan.format = formatGiven ? requested : byExtension;
    }
    else
    {
        plan.format = formatGiven ? requested : input.format;
        const auto folder = request.outputPath.isNotEmpty() ? cwd.getChildFile (request.outputPath)
                                                            : input.file.getParentDirectory();
        // Only an output beside its input needs the suffix to differ from it. In a named folder
        // the plain name is kept, and planOutputs catches the case where that folder is the
        // input's own.
        const auto suffix = request.outputPath.isNotEmpty() ? juce::String()
                                                            : juce::String (request.listenRemoved ? "-removed" : "-dereverb");
        plan.file = folder.getChildFile (outputName (input, plan.format, suffix));
    }

    return checkFormat (input, request, plan);
}
} // namespace

PlannedOutputs planOutputs (const std::vector<InputFile>& inputs, const OutputRequest& request)
{
    PlannedOutputs planned;
    // With several inputs, whatever -o names other than "-" is taken as a folder, whether or not
    // it exists.
    const auto intoFolder = request.outputPath.isNotEmpty() && request.outputPath != "-"
                         && (inputs.size() > 1 || namesFolder (request.outputPath));

    if (intoFolder && juce::File::getCurrentWorkingDirectory().getChildFile (request.outputPath).existsAsFile())
    {
        planned.error = "output '" + request.outputPath + "' is a file; several inputs need a folder";
        return planned;
    }

    for (const auto& input : inputs)
    {
        OutputPlan plan;
        plan.bitRate = request.bitRate;

        if (auto error = planOne (input, request, intoFolder, plan); error.isNotEmpty())
        {
            planned.error = error;
            return planned;
        }

        // Every input is checked, not just this one: with x/a.wav and y/a.wav going into y, the
        // first output would destroy the second input before it is read. Standard input has no
        // file to compare.
        for (const auto& other : inputs)
        {
            if (! plan.standardOutput && other.name != "-" && sameFile (plan.file, other.file))
            {
                planned.error = "output '" + plan.file.getFullPathName() + "' would overwrite the input";
                return planned;
            }
        }

        // plans[i] belongs to inputs[i], because each accepted input adds exactly one plan in
        // order. With x/a.wav and y/a.wav going into out, both give out/a.wav and the second is
        // refused.
        for (size_t i = 0; i < planned.plans.size(); ++i)
        {
            if (! plan.standardOutput && sameFile (plan.file, planned.plans[i].file))
            {
                planned.error = "'" + inputs[i].name + "' and '" + input.name
                              + "' would both be written to '" + plan.file.getFullPathName() + "'";
                return planned;
            }
        }

        planned.plans.push_back (plan);
    }

    return planned;
}
