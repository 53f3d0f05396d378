# The standalone app, started for real on the (virtual) X display, must show the
# plug-in's editor. The screenshot stays in the build tree as an artefact.
add_test(NAME StandaloneShowsTheEditor
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/standalone_screenshot.sh
                 $<TARGET_FILE:Calverin_Standalone>
                 ${CMAKE_CURRENT_BINARY_DIR}/standalone/standalone.png)
set_tests_properties(StandaloneShowsTheEditor PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)

add_test(NAME StandaloneAnswersHelpAndVersion
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/standalone_command_line.sh
                 $<TARGET_FILE:Calverin_Standalone> ${PROJECT_VERSION})
set_tests_properties(StandaloneAnswersHelpAndVersion PROPERTIES TIMEOUT 90)

add_test(NAME StandaloneSetsADamagedSettingsFileAside
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/standalone_damaged_settings.sh $<TARGET_FILE:Calverin_Standalone>)
set_tests_properties(StandaloneSetsADamagedSettingsFileAside PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
