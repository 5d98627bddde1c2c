# Outside libraries, all from Debian packages (scripts/setup.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(MOZJS REQUIRED mozjs-102)
# SpiderMonkey's package gives its include folder as "-isystem <folder>", which
# the pkg-config module's imported target files under include folders on the
# first configure and under compile options on the next (so a second configure
# rebuilt every object that includes it). The target is made here from the
# cached results, the same on every configure.
set(tq_mozjs_includes "")
set(tq_mozjs_options "")
set(tq_mozjs_folder_next FALSE)
foreach(flag ${MOZJS_CFLAGS})
  if(tq_mozjs_folder_next)
    list(APPEND tq_mozjs_includes "${flag}")
    set(tq_mozjs_folder_next FALSE)
  elseif(flag STREQUAL "-isystem" OR flag STREQUAL "-I")
    set(tq_mozjs_folder_next TRUE)
  elseif(flag MATCHES "^-(isystem|I)(.+)$")
    list(APPEND tq_mozjs_includes "${CMAKE_MATCH_2}")
  else()
    list(APPEND tq_mozjs_options "${flag}")
  endif()
endforeach()
find_library(TQ_MOZJS_LIBRARY NAMES ${MOZJS_LIBRARIES} HINTS ${MOZJS_LIBRARY_DIRS} REQUIRED)
if(NOT TARGET PkgConfig::MOZJS)
  add_library(PkgConfig::MOZJS INTERFACE IMPORTED)
  set_target_properties(PkgConfig::MOZJS PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${tq_mozjs_includes}"
    INTERFACE_COMPILE_OPTIONS "${tq_mozjs_options}"
    INTERFACE_LINK_LIBRARIES "${TQ_MOZJS_LIBRARY}")
endif()
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(CPPUNIT REQUIRED IMPORTED_TARGET cppunit)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
find_package(CURL REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS regex)
find_package(LibXml2 REQUIRED)
find_package(Iconv REQUIRED)
find_package(uriparser 0.9 CONFIG REQUIRED COMPONENTS char)
if(TQ_BUILD_TESTS)
  find_package(GTest CONFIG REQUIRED)
endif()
if(TQ_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
