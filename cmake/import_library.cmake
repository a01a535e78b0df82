# tabload_import_library(NAME DEF): an import library made from a .def file with dlltool,
# as the imported target NAME_import. Entries marked NONAME import by ordinal only.
find_program(TABLOAD_DLLTOOL NAMES ${CMAKE_DLLTOOL} i686-w64-mingw32-dlltool REQUIRED)

function(tabload_import_library name def)
  set(lib ${CMAKE_BINARY_DIR}/lib${name}.a)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${TABLOAD_DLLTOOL} -m i386 -d ${def} -l ${lib}
    DEPENDS ${def}
    COMMENT "Import library ${name} from ${def}")
  add_custom_target(${name}_implib DEPENDS ${lib})
  add_library(${name}_import STATIC IMPORTED GLOBAL)
  set_target_properties(${name}_import PROPERTIES IMPORTED_LOCATION ${lib})
  add_dependencies(${name}_import ${name}_implib)
endfunction()
