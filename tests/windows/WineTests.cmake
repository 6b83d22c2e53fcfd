# The Windows suites run under Wine, in one fresh prefix per CTest run inside the build folder.
#
# Test discovery happens when CTest reads the test list (DISCOVERY_MODE PRE_TEST), before any test
# runs, and already needs Wine; so the prefix is made at that moment, by WineSetUp.cmake, which
# CTest includes before the lists of the suites. It starts a persistent wineserver with its
# standard streams on /dev/null: Wine's helpers would otherwise inherit CTest's pipes, and every
# test would wait for them (about 3.4 s each) or hang. Each program then starts in about 80 ms.
# The fixture "wine" checks the prefix before the first suite and stops the server after the last.
find_program(BRENVOXA_WINE NAMES wine REQUIRED)
find_program(BRENVOXA_WINESERVER NAMES wineserver REQUIRED)
find_program(BRENVOXA_WINEBOOT NAMES wineboot REQUIRED)
set(BRENVOXA_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(BRENVOXA_TEST_PREFIX_REG ${CMAKE_CURRENT_LIST_DIR}/test-prefix.reg)
set(BRENVOXA_WINE_FONTS /usr/share/wine/fonts CACHE PATH "Wine's own fonts (package fonts-wine)")

# Every Windows program of the build runs through this script (discovery, tests, host-side steps).
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(BRENVOXA_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
# The test programs (add_test and gtest_discover_tests of a target) run as test programs, which
# wine-run may run once more after a fault of Wine's own (see wine-run.in).
set(CMAKE_CROSSCOMPILING_EMULATOR ${BRENVOXA_WINE_RUN} --test-program)

# The same script on a stand-in for wine, for the test of its retry.
block()
  set(BRENVOXA_WINE ${CMAKE_CURRENT_LIST_DIR}/wine-stand-in)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/tests/windows/wine-run-stand-in @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endblock()
add_test(NAME wine.run_retries_only_wines_loader_fault
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-wine-run ${CMAKE_BINARY_DIR}/tests/windows/wine-run-stand-in)
set_tests_properties(wine.run_retries_only_wines_loader_fault PROPERTIES LABELS unit TIMEOUT 60)

configure_file(${CMAKE_CURRENT_LIST_DIR}/WineSetUp.cmake.in ${CMAKE_BINARY_DIR}/WineSetUp.cmake @ONLY)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/WineSetUp.cmake)

add_test(NAME wine.prefix_ready
         COMMAND ${BRENVOXA_WINE_RUN} reg query "HKCU\\Software\\Wine\\WineDbg" /v ShowCrashDialog)
set_tests_properties(wine.prefix_ready PROPERTIES FIXTURES_SETUP wine PASS_REGULAR_EXPRESSION "0x0" TIMEOUT 60)
add_test(NAME wine.stop COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${BRENVOXA_WINEPREFIX} ${BRENVOXA_WINESERVER} -k)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
