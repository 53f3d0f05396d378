# The Windows module under wine, from the Linux build's CTest: runs the test program of the
# cross build (scripts/maintainer/windows-build.sh) when that build and wine are there, and is reported
# as skipped otherwise. The editor screenshot lands in windows-artefacts/.
set(CALVERIN_WINDOWS_BUILD_DIR "${CMAKE_SOURCE_DIR}/build-win" CACHE PATH
    "The Windows cross build that the wine test runs")

set(CALVERIN_WINDOWS_MODULE "" CACHE PATH
    "A Calverin.vst3 bundle for the wine test instead of the cross build's (e.g. unpacked from the release zip)")

add_test(NAME windows_module_under_wine
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/run-wine-test.sh"
            "${CALVERIN_WINDOWS_BUILD_DIR}" "${CMAKE_BINARY_DIR}/windows-artefacts" ${CALVERIN_WINDOWS_MODULE})
set_tests_properties(windows_module_under_wine PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
