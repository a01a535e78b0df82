# The native face: the tabload command, its SQL back ends, and the native tests.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
find_package(tomlplusplus REQUIRED)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
include(GoogleTest)

file(GLOB TABLOAD_NATIVE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/native/cli/*.cpp
  ${CMAKE_SOURCE_DIR}/native/host/*.cpp
  ${CMAKE_SOURCE_DIR}/native/sql/*.cpp
  ${CMAKE_SOURCE_DIR}/native/text/*.cpp)
list(REMOVE_ITEM TABLOAD_NATIVE_SOURCES ${CMAKE_SOURCE_DIR}/native/cli/main.cpp
     ${CMAKE_SOURCE_DIR}/native/cli/completion_main.cpp)
add_library(tabload_native STATIC ${TABLOAD_NATIVE_SOURCES})
target_include_directories(tabload_native PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tabload_native PUBLIC tabload_core PkgConfig::SQLITE3 PkgConfig::LIBPQ tomlplusplus::tomlplusplus)
target_compile_definitions(tabload_native PRIVATE TABLOAD_VERSION="${PROJECT_VERSION}")

add_executable(tabload ${CMAKE_SOURCE_DIR}/native/cli/main.cpp)
target_link_libraries(tabload PRIVATE tabload_native)
set_target_properties(tabload PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The shell completions, written from the option rows by a program of the build.
add_executable(tabload_completion ${CMAKE_SOURCE_DIR}/native/cli/completion_main.cpp)
target_link_libraries(tabload_completion PRIVATE tabload_native)
set(TABLOAD_COMPLETION_DIR ${CMAKE_BINARY_DIR}/completions)
add_custom_command(
  OUTPUT ${TABLOAD_COMPLETION_DIR}/tabload ${TABLOAD_COMPLETION_DIR}/_tabload
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TABLOAD_COMPLETION_DIR}
  COMMAND tabload_completion bash > ${TABLOAD_COMPLETION_DIR}/tabload
  COMMAND tabload_completion zsh > ${TABLOAD_COMPLETION_DIR}/_tabload
  DEPENDS tabload_completion
  COMMENT "Writing the bash and zsh completions")
add_custom_target(tabload_completions ALL
  DEPENDS ${TABLOAD_COMPLETION_DIR}/tabload ${TABLOAD_COMPLETION_DIR}/_tabload)

include(${CMAKE_SOURCE_DIR}/cmake/package.cmake)

# Unit tests: the core against fakes of the seams.
file(GLOB TABLOAD_UNIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(tabload_unit ${TABLOAD_UNIT_SOURCES})
target_include_directories(tabload_unit PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tabload_unit PRIVATE tabload_native GTest::gtest GTest::gmock GTest::gtest_main)
target_compile_definitions(tabload_unit PRIVATE TABLOAD_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                TABLOAD_COMPLETION_DIR="${TABLOAD_COMPLETION_DIR}")
add_dependencies(tabload_unit tabload_completions)
gtest_discover_tests(tabload_unit WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60)

# End-to-end tests: the tabload command against real files and databases.
file(GLOB TABLOAD_E2E_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.cpp)
file(GLOB TABLOAD_E2E_HELPERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/helpers/*.cpp)
if(TABLOAD_E2E_SOURCES)
  add_executable(tabload_e2e ${TABLOAD_E2E_SOURCES})
  target_include_directories(tabload_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(tabload_e2e PRIVATE PkgConfig::SQLITE3 PkgConfig::LIBPQ GTest::gtest GTest::gtest_main)
  target_compile_definitions(tabload_e2e PRIVATE
    TABLOAD_BIN="$<TARGET_FILE:tabload>"
    TABLOAD_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TABLOAD_HELPER_DIR="${CMAKE_BINARY_DIR}/tests/e2e"
    TABLOAD_VERSION="${PROJECT_VERSION}")
  add_dependencies(tabload_e2e tabload)
  # Small programs that stand in for the FTP client and the line driver.
  foreach(helper ${TABLOAD_E2E_HELPERS})
    get_filename_component(name ${helper} NAME_WE)
    add_executable(${name} ${helper})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/e2e)
    add_dependencies(tabload_e2e ${name})
  endforeach()
  gtest_discover_tests(tabload_e2e WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60)
endif()

# A CI check: the portable core names no OS header and no platform macro.
add_test(NAME core_is_portable
  COMMAND ${CMAKE_SOURCE_DIR}/tests/check-core-portable.sh ${CMAKE_SOURCE_DIR})
add_test(NAME core_check_catches_planted_os_header
  COMMAND ${CMAKE_SOURCE_DIR}/tests/check-core-portable-test.sh ${CMAKE_SOURCE_DIR})
# Its includes run down the floors of the core: seams, text, the import pipeline, the jobs.
add_test(NAME core_includes_run_down_floors
  COMMAND ${CMAKE_SOURCE_DIR}/tests/check-core-floors.sh ${CMAKE_SOURCE_DIR})
add_test(NAME core_floors_check_catches_planted_include
  COMMAND ${CMAKE_SOURCE_DIR}/tests/check-core-floors-test.sh ${CMAKE_SOURCE_DIR})

if(TABLOAD_BENCH AND NOT TABLOAD_SANITIZE)
  find_package(benchmark QUIET)
  file(GLOB TABLOAD_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
  foreach(bench ${TABLOAD_BENCH_SOURCES})
    get_filename_component(name ${bench} NAME_WE)
    add_executable(${name} ${bench})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE tabload_native benchmark::benchmark)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  endforeach()
endif()

include(${CMAKE_SOURCE_DIR}/cmake/fuzz.cmake)
