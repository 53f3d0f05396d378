# The web page's tests, run against this build's calverin-render: the WebAssembly engine
# alone under node (web_engine), the reading of compressed files' own rates (web_rates),
# the page in Debian's chromium (web_page) and the page as an app that works offline
# (web_offline). They need
# the site built by scripts/maintainer/web-build.sh and web/node_modules installed by
# scripts/web-setup.sh; -DCALVERIN_WEB_TESTS=ON asks for them.
option(CALVERIN_WEB_TESTS "Run the web page's tests (needs build-web/site and web/node_modules)" OFF)
set(CALVERIN_WEB_SITE "${CMAKE_SOURCE_DIR}/build-web/site" CACHE PATH "The built web site")

if(CALVERIN_BUILD_TESTS AND CALVERIN_WEB_TESTS)
    find_program(CALVERIN_NODEJS NAMES nodejs node REQUIRED)

    if(NOT EXISTS "${CALVERIN_WEB_SITE}/calverin-engine.wasm")
        message(FATAL_ERROR "CALVERIN_WEB_TESTS: no site in ${CALVERIN_WEB_SITE} (run scripts/maintainer/web-build.sh)")
    endif()

    if(NOT EXISTS "${CMAKE_SOURCE_DIR}/web/node_modules/puppeteer-core" OR NOT EXISTS /usr/bin/chromium)
        message(FATAL_ERROR "CALVERIN_WEB_TESTS: chromium or puppeteer-core missing (run scripts/web-setup.sh)")
    endif()

    set(example "${CMAKE_SOURCE_DIR}/examples/reverberant-speech.flac")
    add_test(NAME web_engine COMMAND ${CALVERIN_NODEJS} ${CMAKE_SOURCE_DIR}/web/tests/engine.test.mjs
        ${CALVERIN_WEB_SITE} $<TARGET_FILE:calverin-render> ${example} ${CMAKE_BINARY_DIR}/web-tests/engine)
    add_test(NAME web_page COMMAND ${CALVERIN_NODEJS} ${CMAKE_SOURCE_DIR}/web/tests/page.test.mjs
        ${CALVERIN_WEB_SITE} $<TARGET_FILE:calverin-render> ${example} ${CMAKE_BINARY_DIR}/web-tests/page)
    add_test(NAME web_offline COMMAND ${CALVERIN_NODEJS} ${CMAKE_SOURCE_DIR}/web/tests/offline.test.mjs
        ${CALVERIN_WEB_SITE} $<TARGET_FILE:calverin-render> ${example} ${CMAKE_BINARY_DIR}/web-tests/offline)
    add_test(NAME web_rates COMMAND ${CALVERIN_NODEJS} ${CMAKE_SOURCE_DIR}/web/tests/rates.test.mjs
        ${CALVERIN_WEB_SITE} ${CMAKE_BINARY_DIR}/web-tests/rates)
    set_tests_properties(web_engine web_page web_offline PROPERTIES TIMEOUT 600)
    set_tests_properties(web_rates PROPERTIES TIMEOUT 60)
endif()
