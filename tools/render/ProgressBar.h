#pragma once

#include <juce_core/juce_core.h>

// A one-line progress bar on standard error. It shows only when standard error is a
// terminal and a file has taken more than a second, so short files, pipes and logs
// stay quiet.
class ProgressBar
{
public:
    ProgressBar (const juce::String& labelToShow, bool allowed);
    ~ProgressBar();

    void setLabel (const juce::String& labelToShow) { label = labelToShow; }
    void update (double fraction);
    void clear();

    [[nodiscard]] static bool standardErrorIsTerminal() noexcept;

private:
    void draw (double fraction);

    juce::String label;
    bool enabled;
    bool drawn = false;
    double startSeconds;
    double lastDrawSeconds = 0.0;

    JUCE_DECLARE_NON_COPYABLE (ProgressBar)
};
