// The framework's headers make every file that includes them refer to this marker, which
// its core library defines to catch debug and release files linked together. The web
// build compiles no framework source (Debian's core module needs the system's zlib,
// which emscripten does not have), so the marker is defined here, as the core does.
#include <juce_core/juce_core.h>

namespace juce
{
#if JUCE_DEBUG
this_will_fail_to_link_if_some_of_your_compile_units_are_built_in_debug_mode::
    this_will_fail_to_link_if_some_of_your_compile_units_are_built_in_debug_mode() noexcept
{
}
#else
this_will_fail_to_link_if_some_of_your_compile_units_are_built_in_release_mode::
    this_will_fail_to_link_if_some_of_your_compile_units_are_built_in_release_mode() noexcept
{
}
#endif
} // namespace juce
