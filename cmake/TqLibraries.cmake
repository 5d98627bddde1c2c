# The four deliverables. Each folder's .cpp files are picked up by glob, so a new
# source file needs no CMake change. SpiderMonkey stays out of the installed
# interface: no public header includes it.

# Core utility classes compiled into every library that carries its own copy.
set(TQ_CORE_MAIN_ONLY Digests.cpp ScriptRuntime.cpp)
tq_glob(TQ_CORE_ALL core)
set(TQ_CORE_UTILS ${TQ_CORE_ALL})
set(TQ_CORE_MAIN "")
foreach(f ${TQ_CORE_MAIN_ONLY})
  list(FILTER TQ_CORE_UTILS EXCLUDE REGEX "/core/${f}$")
  if(EXISTS ${CMAKE_SOURCE_DIR}/core/${f})
    list(APPEND TQ_CORE_MAIN ${CMAKE_SOURCE_DIR}/core/${f})
  endif()
endforeach()

# GCC 12 takes SpiderMonkey's stack roots, which link themselves into the context
# for the length of their scope, for dangling pointers: the files that root
# engine values where the context is a parameter say so.
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/ecma_engine/ThreadRealm.cpp
  ${CMAKE_SOURCE_DIR}/ecma_engine/JobQueue.cpp
  ${CMAKE_SOURCE_DIR}/parsing/ScriptScope.cpp
  ${CMAKE_SOURCE_DIR}/parsing/TTagInterpreter.cpp
  ${CMAKE_SOURCE_DIR}/parsing/SISRTagInterpreter.cpp
  ${CMAKE_SOURCE_DIR}/parsing/TQTagInterpreter.cpp
  PROPERTIES COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)

# libtq_ecma_engine: script values, printers, engine wrapper, engine start-up.
tq_glob(TQ_ECMA_SOURCES ecma_engine)
add_library(tq_ecma_engine SHARED ${TQ_ECMA_SOURCES} ${TQ_CORE_UTILS})
target_include_directories(tq_ecma_engine PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tq_ecma_engine PUBLIC tq_tqcore tq_linux_win32 $<BUILD_INTERFACE:PkgConfig::MOZJS> Threads::Threads)

# libtq_speech_grammar: the main library.
tq_glob(TQ_MAIN_SOURCES grammar_model grammar_sources parsing grammar_api selftest_plugin)
add_library(tq_speech_grammar SHARED ${TQ_MAIN_SOURCES} ${TQ_CORE_UTILS} ${TQ_CORE_MAIN})
target_include_directories(tq_speech_grammar PUBLIC ${CMAKE_SOURCE_DIR})
# The version the library reports: one file carries it, so a new version
# rebuilds that file only.
set_property(SOURCE ${CMAKE_SOURCE_DIR}/grammar_api/LibraryVersion.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "TQ_SPEECH_VERSION=\"${PROJECT_VERSION}\"")
# Where the library finds the built-in grammar pack when TQLANG is not set: from
# its own folder, the install's share/tq_speech; in the build tree (the folder
# the installed libraries are built into, cmake/TqInstall.cmake), the checkout's.
set(TQ_LIBRARY_OUTPUT_DIR ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH TQ_LIBRARY_TO_PACK /${CMAKE_INSTALL_LIBDIR} /${CMAKE_INSTALL_DATADIR}/tq_speech)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/grammar_sources/GramBuiltin.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "TQ_PACK_FROM_LIBRARY=\"${TQ_LIBRARY_TO_PACK}\""
  "TQ_BUILD_LIBRARY_DIR=\"${TQ_LIBRARY_OUTPUT_DIR}\""
  "TQ_CHECKOUT_PACK=\"${CMAKE_SOURCE_DIR}/lang\"")
target_link_libraries(tq_speech_grammar
  PUBLIC tq_ecma_engine tq_tqcore tq_linux_win32 $<BUILD_INTERFACE:PkgConfig::MOZJS>
  PRIVATE PkgConfig::CRYPTOPP CURL::libcurl Boost::regex Boost::headers Iconv::Iconv
          PkgConfig::CPPUNIT Threads::Threads)
foreach(p uritools gram_adapter bnf_dict tqsg_logprob tqtest sre_sync)
  if(TARGET tq_${p})
    target_link_libraries(tq_speech_grammar PUBLIC tq_${p})
  endif()
endforeach()

# libtq_config_file: carries its own copy of the critical-section classes.
tq_glob(TQ_CONFIG_SOURCES config_file)
add_library(tq_config_file SHARED ${TQ_CONFIG_SOURCES} ${CMAKE_SOURCE_DIR}/core/clsCS.cpp)
target_include_directories(tq_config_file PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tq_config_file PUBLIC tq_tqcore tq_linux_win32 Threads::Threads)

# libtq_str_containers.
tq_glob(TQ_CONTAINER_SOURCES str_containers)
add_library(tq_str_containers SHARED ${TQ_CONTAINER_SOURCES})
target_include_directories(tq_str_containers PUBLIC ${CMAKE_SOURCE_DIR})
