# What `cmake --install` puts where, under the prefix (/usr for the Debian package): the
# plug-ins in the folders every Linux host scans, the programs, the desktop entry, the
# icon painted by calverin-icon and PipeWire's virtual microphone, an example the user
# copies (it is not turned on for everyone). The Python module installs itself (python/CMakeLists.txt).
set(CALVERIN_ARTEFACTS "${CMAKE_BINARY_DIR}/Calverin_artefacts/$<CONFIG>")

install(DIRECTORY "${CALVERIN_ARTEFACTS}/VST3/Calverin.vst3" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${CALVERIN_ARTEFACTS}/LV2/Calverin.lv2" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install(PROGRAMS "$<TARGET_FILE:Calverin_Standalone>" DESTINATION bin RENAME calverin)
install(TARGETS calverin-render RUNTIME DESTINATION bin)
install(FILES packaging/linux/calverin.desktop DESTINATION share/applications)
install(FILES "${CALVERIN_PIPEWIRE_MICROPHONE}" DESTINATION share/doc/calverin/examples)
install(CODE "
    execute_process(COMMAND \"$<TARGET_FILE:calverin-icon>\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/icons/hicolor\"
                    RESULT_VARIABLE icon_status)
    if(NOT icon_status EQUAL 0)
        message(FATAL_ERROR \"calverin-icon failed: \${icon_status}\")
    endif()")
