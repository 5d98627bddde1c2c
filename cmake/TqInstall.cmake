# Installation: the four libraries with the platform layers they link, their public
# headers under include/tq_speech/<folder>/ (the platform layers' in
# include/tq_speech/platform/), the example tool, the built-in grammar pack under
# share/tq_speech (the folder to name in TQLANG), a CMake package
# (find_package(tq_speech) gives the imported targets tq_speech::<library>) and a
# pkg-config file per library. A header whose first line begins "// Internal" stays
# private to its folder.
include(CMakePackageConfigHelpers)

set(TQ_LIBRARIES tq_speech_grammar tq_ecma_engine tq_config_file tq_str_containers)
set(TQ_HEADER_FOLDERS core grammar_model grammar_sources ecma_engine parsing grammar_api
    selftest_plugin config_file str_containers)
set(TQ_INSTALL_HEADERDIR ${CMAKE_INSTALL_INCLUDEDIR}/tq_speech)
# The platform layers' headers have generic names (DICT.h, uritools.h): a folder
# of their own, which the packages add to the include path beside the top one.
set(TQ_INSTALL_PLATFORM_HEADERDIR ${TQ_INSTALL_HEADERDIR}/platform)
set(TQ_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tq_speech)
set(TQ_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# tq_install_headers(<destination> <folder>): the public headers of a source folder,
# found again whenever a header is added.
function(tq_install_headers destination folder)
  file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
  set(public "")
  foreach(h ${headers})
    file(STRINGS ${h} first LIMIT_COUNT 1)
    if(NOT first MATCHES "^// Internal")
      list(APPEND public ${h})
    endif()
  endforeach()
  if(public)
    install(FILES ${public} DESTINATION ${destination})
  endif()
endfunction()

# tq_linked_layers(<out> <property> <target>...): the tq_ targets other than the four
# libraries that the targets link through <property>, followed link by link.
function(tq_linked_layers out property)
  set(found "")
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo t)
    get_target_property(links ${t} ${property})
    foreach(l ${links})
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" l "${l}")
      if(l MATCHES "^tq_[A-Za-z0-9_]+$" AND TARGET ${l} AND NOT l IN_LIST TQ_LIBRARIES
         AND NOT l IN_LIST found)
        list(APPEND found ${l})
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

tq_linked_layers(TQ_LAYERS LINK_LIBRARIES ${TQ_LIBRARIES})

# The installed libraries are built into one folder, laid out as once installed,
# and carry the project's version (lib<name>.so -> .so.N -> .so.N.M.P). They find
# one another through $ORIGIN and the tool finds them through $ORIGIN/<its way
# to that folder>, in the build tree and installed alike: nothing is edited at
# install time, so no RUNPATH gets the empty entries that editing in place pads
# it with (an empty entry is the current folder).
foreach(t ${TQ_LIBRARIES} ${TQ_LAYERS})
  set_target_properties(${t} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${TQ_LIBRARY_OUTPUT_DIR}
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
endforeach()
if(TARGET tq_grammar_tool)
  get_target_property(tool_dir tq_grammar_tool BINARY_DIR)
  file(RELATIVE_PATH installed_way /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  file(RELATIVE_PATH built_way ${tool_dir} ${TQ_LIBRARY_OUTPUT_DIR})
  set(tool_rpath "$ORIGIN/${installed_way}")
  if(NOT built_way STREQUAL installed_way)
    list(APPEND tool_rpath "$ORIGIN/${built_way}")
  endif()
  set_target_properties(tq_grammar_tool PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${tool_rpath}")
endif()

# Include folders: the checkout's while building, include/tq_speech once installed.
foreach(t ${TQ_LIBRARIES} ${TQ_LAYERS})
  get_target_property(dirs ${t} INTERFACE_INCLUDE_DIRECTORIES)
  set(both "")
  foreach(d ${dirs})
    if(d MATCHES "^\\$<")
      list(APPEND both "${d}")
    elseif(d)
      list(APPEND both "$<BUILD_INTERFACE:${d}>")
    endif()
  endforeach()
  list(APPEND both "$<INSTALL_INTERFACE:${TQ_INSTALL_HEADERDIR}>"
                   "$<INSTALL_INTERFACE:${TQ_INSTALL_PLATFORM_HEADERDIR}>")
  set_target_properties(${t} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${both}")
endforeach()

install(TARGETS ${TQ_LIBRARIES} ${TQ_LAYERS} EXPORT tq_speech_targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(folder ${TQ_HEADER_FOLDERS})
  tq_install_headers(${TQ_INSTALL_HEADERDIR}/${folder} ${CMAKE_SOURCE_DIR}/${folder})
endforeach()
foreach(layer ${TQ_LAYERS})
  get_target_property(dir ${layer} SOURCE_DIR)
  tq_install_headers(${TQ_INSTALL_PLATFORM_HEADERDIR} ${dir})
endforeach()
if(TARGET tq_grammar_tool)
  install(TARGETS tq_grammar_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/lang/BuiltinGrammars DESTINATION ${CMAKE_INSTALL_DATADIR}/tq_speech)

# CMake package.
install(EXPORT tq_speech_targets NAMESPACE tq_speech:: FILE tq_speechTargets.cmake
        DESTINATION ${TQ_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/tq_speechConfig.cmake.in
  ${CMAKE_BINARY_DIR}/tq_speechConfig.cmake INSTALL_DESTINATION ${TQ_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tq_speechConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/tq_speechConfig.cmake ${CMAKE_BINARY_DIR}/tq_speechConfigVersion.cmake
        DESTINATION ${TQ_INSTALL_CMAKEDIR})

# pkg-config: each library requires the libraries of the four it links and names
# the platform layers it links; the prefix is found from the file's own place, so
# an installation may be moved or given another prefix at install time.
file(RELATIVE_PATH TQ_PC_TO_PREFIX /${TQ_INSTALL_PKGCONFIGDIR} /)
string(REGEX REPLACE "/$" "" TQ_PC_TO_PREFIX "${TQ_PC_TO_PREFIX}")
set(TQ_PC_DESCRIPTION_tq_speech_grammar "SRGS grammars: loading, checking, compiling, parsing, tags")
set(TQ_PC_DESCRIPTION_tq_ecma_engine "Script values, their stored form and printers, the engine wrapper")
set(TQ_PC_DESCRIPTION_tq_config_file "INI-like configuration files with typed values and reload")
set(TQ_PC_DESCRIPTION_tq_str_containers "Named containers that print joined by a separator")
foreach(lib ${TQ_LIBRARIES})
  get_target_property(links ${lib} INTERFACE_LINK_LIBRARIES)
  set(TQ_PC_NAME ${lib})
  set(TQ_PC_DESCRIPTION "${TQ_PC_DESCRIPTION_${lib}}")
  set(TQ_PC_REQUIRES "")
  set(TQ_PC_LIBS "-l${lib}")
  foreach(l ${links})
    if(l IN_LIST TQ_LIBRARIES)
      string(APPEND TQ_PC_REQUIRES " ${l}")
    elseif(l IN_LIST TQ_LAYERS)
      string(APPEND TQ_PC_LIBS " -l${l}")
    endif()
  endforeach()
  string(STRIP "${TQ_PC_REQUIRES}" TQ_PC_REQUIRES)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/tq_library.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${lib}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${lib}.pc DESTINATION ${TQ_INSTALL_PKGCONFIGDIR})
endforeach()

# Every shared library the build makes, one file per line, for the install test's
# check of their run paths (a folder may hold older files that no target makes).
function(tq_shared_libraries out dir)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      list(APPEND found "$<TARGET_FILE:${t}>")
    endif()
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    tq_shared_libraries(more ${child})
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
tq_shared_libraries(TQ_BUILT_LIBRARIES ${CMAKE_SOURCE_DIR})
list(JOIN TQ_BUILT_LIBRARIES "\n" TQ_BUILT_LIBRARIES)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tq_built_libraries.txt CONTENT "${TQ_BUILT_LIBRARIES}\n")
