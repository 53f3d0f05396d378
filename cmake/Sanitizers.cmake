# Sanitizer builds: -DCALVERIN_SANITIZER=address (AddressSanitizer with
# UndefinedBehaviorSanitizer) or -DCALVERIN_SANITIZER=thread. scripts/maintainer/sanitize.sh makes
# them with clang, which compiles the instrumented framework several times faster than gcc.
if(CALVERIN_SANITIZER STREQUAL "address")
    # Every finding stops the run, except a left shift of a negative value: JUCE 7.0.5's
    # FLAC reader does that, and scripts/maintainer/ubsan.supp names it.
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined -fsanitize-recover=shift-base)
    add_link_options(-fsanitize=address,undefined)
elseif(CALVERIN_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT CALVERIN_SANITIZER STREQUAL "")
    message(FATAL_ERROR "CALVERIN_SANITIZER must be empty, 'address' or 'thread'")
endif()

# clang links a sanitizer's run-time library into executables only: a plug-in module takes
# its sanitizer symbols from the host that loads it (the tests' host, built with the same
# sanitizer). The framework links modules with --no-undefined, which this lifts for them.
function(calverin_sanitized_module target)
    if(NOT CALVERIN_SANITIZER STREQUAL "" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_link_options(${target} PRIVATE -Wl,-z,undefs)
    endif()
endfunction()
