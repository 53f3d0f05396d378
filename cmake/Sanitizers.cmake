# Sanitizer builds: -DCALVERIN_SANITIZER=address (AddressSanitizer with
# UndefinedBehaviorSanitizer) or -DCALVERIN_SANITIZER=thread.
if(CALVERIN_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(CALVERIN_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT CALVERIN_SANITIZER STREQUAL "")
    message(FATAL_ERROR "CALVERIN_SANITIZER must be empty, 'address' or 'thread'")
endif()
