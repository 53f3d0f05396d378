#include "ProgressBar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace
{
constexpr double delaySeconds = 1.0;
constexpr double redrawSeconds = 0.1;

[[nodiscard]] int terminalWidth() noexcept
{
    winsize size {};

    if (ioctl (STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
        return size.ws_col;

    return 80;
}

[[nodiscard]] double nowSeconds() noexcept
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

[[nodiscard]] juce::String clock (double seconds)
{
    const auto whole = juce::roundToInt (seconds);
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}
} // namespace

ProgressBar::ProgressBar (const juce::String& labelToShow, bool allowed)
    : label (labelToShow), enabled (allowed && standardErrorIsTerminal()), startSeconds (nowSeconds())
{
}

ProgressBar::~ProgressBar()
{
    clear();
}

void ProgressBar::clear()
{
    if (! drawn)
        return;

    std::fputs ("\r\033[K", stderr);
    std::fflush (stderr);
    drawn = false;
}

bool ProgressBar::standardErrorIsTerminal() noexcept
{
    return isatty (STDERR_FILENO) != 0;
}

void ProgressBar::update (double fraction)
{
    if (! enabled)
        return;

    const auto now = nowSeconds();

    if (now - startSeconds < delaySeconds || now - lastDrawSeconds < redrawSeconds)
        return;

    lastDrawSeconds = now;
    draw (juce::jlimit (0.0, 1.0, fraction));
}

void ProgressBar::draw (double fraction)
{
    const auto elapsed = nowSeconds() - startSeconds;
    const auto remaining = fraction > 0.0 ? elapsed * (1.0 - fraction) / fraction : 0.0;
    const auto percent = juce::String (juce::roundToInt (fraction * 100.0)).paddedLeft (' ', 3) + "% ";
    const auto eta = " " + clock (remaining) + " left";
    const auto name = label.length() > 30 ? "..." + label.getLastCharacters (27) : label;
    const auto barWidth = juce::jmax (10, terminalWidth() - name.length() - percent.length() - eta.length() - 5);
    const auto filled = juce::roundToInt (fraction * barWidth);

    const auto line = name + " [" + juce::String::repeatedString ("#", filled)
                    + juce::String::repeatedString (".", barWidth - filled) + "] " + percent + eta;
    std::fprintf (stderr, "\r%s", line.toRawUTF8());
    std::fflush (stderr);
    drawn = true;
}
