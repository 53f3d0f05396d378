# Helpers for the build-local copies of JUCE's plug-in clients: each change replaces one
# passage that must appear exactly once, so a JUCE update that moves the code stops the
# configure instead of shipping without the change.

# Replaces `unpatched` by `patched` in the variable named `text_variable` (read from
# `source`), or stops the configure when the passage is missing or not unique.
function(calverin_replace_once text_variable source name unpatched patched)
    string(FIND "${${text_variable}}" "${unpatched}" first)
    string(FIND "${${text_variable}}" "${unpatched}" last REVERSE)

    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "The code for the ${name} change was not found exactly once in "
                            "${source}; this JUCE version needs the change reviewed.")
    endif()

    string(REPLACE "${unpatched}" "${patched}" replaced "${${text_variable}}")
    set(${text_variable} "${replaced}" PARENT_SCOPE)
endfunction()

# Writes `text` to `file` only when it differs, so that a reconfigure rebuilds nothing.
function(calverin_write_if_changed file text)
    set(existing "")

    if(EXISTS "${file}")
        file(READ "${file}" existing)
    endif()

    if(NOT existing STREQUAL text)
        file(WRITE "${file}" "${text}")
    endif()
endfunction()
