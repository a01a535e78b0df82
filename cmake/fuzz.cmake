# Fuzz harnesses of the core's parsers. The harness functions join the unit test binary,
# which replays the stored corpora; with TABLOAD_FUZZ on a clang build each harness also
# becomes a libFuzzer executable in build/.../fuzz/.
set(TABLOAD_FUZZ_HARNESS_SOURCES
  ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_support.cpp
  ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_csv_import.cpp
  ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_csv_standard.cpp
  ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_value_check.cpp
  ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_fixed_import.cpp
  ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_convert.cpp
  ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_insert_parser.cpp)
target_sources(tabload_unit PRIVATE ${TABLOAD_FUZZ_HARNESS_SOURCES})

option(TABLOAD_FUZZ "Build the libFuzzer harnesses (clang only)" OFF)
if(TABLOAD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TABLOAD_FUZZ needs clang: CC=clang CXX=clang++ cmake ... -DTABLOAD_FUZZ=ON")
  endif()
  # The core, the INSERT recogniser and the harnesses, built with coverage for the fuzzer
  # and both sanitizers; the ordinary targets keep their own flags.
  add_library(tabload_fuzz_core STATIC
    ${TABLOAD_CORE_SOURCES} ${TABLOAD_PLATFORM_SOURCES}
    ${CMAKE_SOURCE_DIR}/native/sql/insert_parser.cpp
    ${TABLOAD_FUZZ_HARNESS_SOURCES})
  target_include_directories(tabload_fuzz_core PUBLIC
    ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(tabload_fuzz_core PUBLIC
    -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)

  set(TABLOAD_FUZZ_TARGETS
    csv_import:fuzzCsvImport
    csv_standard:fuzzCsvStandard
    value_check:fuzzValueCheck
    fixed_import:fuzzFixedImport
    convert:fuzzConvert
    insert_parser:fuzzInsertParser)
  foreach(entry ${TABLOAD_FUZZ_TARGETS})
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 name)
    list(GET parts 1 function)
    add_executable(fuzz_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_entry.cpp)
    target_compile_definitions(fuzz_${name} PRIVATE TABLOAD_FUZZ_TARGET=${function})
    target_link_libraries(fuzz_${name} PRIVATE tabload_fuzz_core)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endif()
