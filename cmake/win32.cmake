# The Windows face: TABLOAD.dll, its import libraries for the host runtime and the SQL
# client, and the Wine tests.
include(${CMAKE_SOURCE_DIR}/cmake/import_library.cmake)

tabload_import_library(cdlli15 ${CMAKE_SOURCE_DIR}/win32/host/cdlli15.def)
tabload_import_library(sqlwntm ${CMAKE_SOURCE_DIR}/win32/host/sqlwntm.def)

file(GLOB TABLOAD_EXPORT_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/win32/exports/*.cpp
  ${CMAKE_SOURCE_DIR}/win32/host/*.cpp)
add_library(TABLOAD SHARED ${TABLOAD_EXPORT_SOURCES} ${CMAKE_SOURCE_DIR}/win32/exports/tabload.def)
set_target_properties(TABLOAD PROPERTIES
  PREFIX ""
  OUTPUT_NAME TABLOAD
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/win32/exports/tabload.def)
target_include_directories(TABLOAD PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(TABLOAD PRIVATE tabload_core cdlli15_import sqlwntm_import)
# Only system DLLs and the two host libraries at run time.
target_link_options(TABLOAD PRIVATE -static -static-libgcc -static-libstdc++)

if(EXISTS ${CMAKE_SOURCE_DIR}/tests/wine/CMakeLists.txt)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/wine ${CMAKE_BINARY_DIR}/tests/wine)
endif()
