# Installs the build into a temporary prefix, then builds the consumer program
# and the README's example program against the installed package outside the
# source tree, once through find_package(tq_speech) and once through pkg-config,
# and runs them and the installed example tool. Checks the installed layout too:
# versioned libraries, only the project's folders at the top of the include
# folder, the pack found without TQLANG, and no empty RUNPATH entry in the
# libraries of the build tree or the install.
# cmake -DBUILD_DIR=<build> -DCONSUMER_DIR=<consumer sources> -DCXX=<compiler>
#       -DREADME=<README.md> -DVERSION=<project version> [-DFLAGS=<compile and link flags>]
#       -P install_test.cmake
execute_process(COMMAND mktemp -d /tmp/tq_install_XXXXXX OUTPUT_VARIABLE tmp
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(prefix ${tmp}/prefix)
set(lang ${prefix}/share/tq_speech)

# run(<output variable> <command>...): the command's standard output; a failure
# ends the test with everything the command wrote, after removing the folder.
function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT rc EQUAL 0)
    file(REMOVE_RECURSE ${tmp})
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${command}\n${stdout}\n${stderr}")
  endif()
  set(${out} "${stdout}" PARENT_SCOPE)
endfunction()

# fail(<message>)
function(fail text)
  file(REMOVE_RECURSE ${tmp})
  message(FATAL_ERROR "${text}")
endfunction()

# expect(<text> <regex>)
function(expect text regex)
  if(NOT text MATCHES "${regex}")
    fail("expected output matching '${regex}', got:\n${text}")
  endif()
endfunction()

# no_empty_runpath(<file>...): readelf shows no RUNPATH or RPATH with an empty
# entry (which makes the loader search the current folder).
function(no_empty_runpath)
  foreach(f ${ARGN})
    run(dynamic readelf -d ${f})
    string(REGEX MATCHALL "\\((RUNPATH|RPATH)\\)[^\n]*\\[[^]\n]*\\]" paths "${dynamic}")
    foreach(p ${paths})
      string(REGEX REPLACE ".*\\[([^]]*)\\]$" "\\1" value "${p}")
      if(value STREQUAL "" OR value MATCHES "^:|::|:$")
        fail("${f}: empty RUNPATH entry in '${value}'")
      endif()
    endforeach()
  endforeach()
endfunction()

# Every library the build makes (the build writes their list).
file(STRINGS ${BUILD_DIR}/tq_built_libraries.txt built_libraries)
if(NOT built_libraries)
  fail("no library listed in ${BUILD_DIR}/tq_built_libraries.txt")
endif()
no_empty_runpath(${built_libraries})

run(ignored ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Versioned libraries: lib<name>.so -> lib<name>.so.N -> lib<name>.so.N.M.P, the
# SONAME the .so.N name.
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
foreach(lib tq_speech_grammar tq_ecma_engine tq_config_file tq_str_containers)
  set(base ${prefix}/lib/lib${lib}.so)
  foreach(link_and_target "${base};lib${lib}.so.${major}" "${base}.${major};lib${lib}.so.${VERSION}")
    list(GET link_and_target 0 link)
    list(GET link_and_target 1 target)
    if(NOT IS_SYMLINK ${link})
      fail("${link} is not a link")
    endif()
    file(READ_SYMLINK ${link} points_to)
    if(NOT points_to STREQUAL target)
      fail("${link} points to ${points_to}, not ${target}")
    endif()
  endforeach()
  if(IS_SYMLINK ${base}.${VERSION} OR NOT EXISTS ${base}.${VERSION})
    fail("${base}.${VERSION} is not the library file")
  endif()
  run(dynamic readelf -d ${base}.${VERSION})
  expect("${dynamic}" "\\(SONAME\\)[^\n]*\\[lib${lib}\\.so\\.${major}\\]")
endforeach()
file(GLOB installed_libraries LIST_DIRECTORIES false ${prefix}/lib/*.so.*.*.*)
no_empty_runpath(${installed_libraries} ${prefix}/bin/tq_grammar_tool)

# The top include folder holds only the project's folders; the platform layers'
# headers are in a folder of their own.
file(GLOB top RELATIVE ${prefix}/include/tq_speech ${prefix}/include/tq_speech/*)
foreach(entry ${top})
  if(NOT IS_DIRECTORY ${prefix}/include/tq_speech/${entry})
    fail("include/tq_speech/${entry} is not a folder")
  endif()
endforeach()
foreach(header uritools.h clsTypedBTS.h DICT.h)
  if(NOT EXISTS ${prefix}/include/tq_speech/platform/${header})
    fail("include/tq_speech/platform/${header} is missing")
  endif()
endforeach()

file(COPY ${CONSUMER_DIR}/ DESTINATION ${tmp}/src)
file(WRITE ${tmp}/consumer.conf "[grammar]\nuri = builtin:grammar/currency\n")
set(expected "^builtin:grammar/currency 0 [1-9][0-9]*\n$")

# The README's example program, as the README shows it.
file(READ ${README} readme)
string(FIND "${readme}" "## Using the library" at)
if(at LESS 0)
  fail("README.md has no section \"Using the library\"")
endif()
string(SUBSTRING "${readme}" ${at} -1 readme)
string(FIND "${readme}" "```cpp\n" start)
string(FIND "${readme}" "\n```\n" end)
if(start LESS 0 OR end LESS start)
  fail("no cpp block in the README's section \"Using the library\"")
endif()
math(EXPR start "${start} + 7")
math(EXPR length "${end} + 1 - ${start}")
string(SUBSTRING "${readme}" ${start} ${length} program)
file(WRITE ${tmp}/src/readme_example.cpp "${program}")
set(readme_expected "^tree \\(score [0-9]+\\): \\$Number\\[[^\n]*\\]\n\"23\"\n23\n$")

# The installed example tool reads the installed pack: named by TQLANG, or found
# beside the library without it.
run(out ${CMAKE_COMMAND} -E env TQLANG=${lang} ${prefix}/bin/tq_grammar_tool builtin:grammar/garbage)
expect("${out}" "root \\$GARBAGE;")
run(out ${CMAKE_COMMAND} -E env --unset=TQLANG ${prefix}/bin/tq_grammar_tool -q builtin:grammar/number "twenty three")
expect("${out}" "\ninterpretation 1 \\(Number\\):\n\"23\"\n")

# CMake package.
run(ignored ${CMAKE_COMMAND} -S ${tmp}/src -B ${tmp}/build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run(ignored ${CMAKE_COMMAND} --build ${tmp}/build)
run(out ${CMAKE_COMMAND} -E env TQLANG=${lang} ${tmp}/build/consumer ${tmp}/consumer.conf)
expect("${out}" "${expected}")
run(out ${CMAKE_COMMAND} -E env --unset=TQLANG ${tmp}/build/readme_example)
expect("${out}" "${readme_expected}")

# pkg-config.
set(pc ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig pkg-config)
run(flags ${pc} --cflags --libs tq_speech_grammar tq_config_file tq_str_containers)
run(libdir ${pc} --variable=libdir tq_speech_grammar)
separate_arguments(flags UNIX_COMMAND "${flags} ${FLAGS}")
string(STRIP "${libdir}" libdir)
run(ignored ${CXX} -std=c++17 ${tmp}/src/consumer.cpp ${flags} -Wl,-rpath,${libdir} -o ${tmp}/consumer-pc)
run(out ${CMAKE_COMMAND} -E env TQLANG=${lang} ${tmp}/consumer-pc ${tmp}/consumer.conf)
expect("${out}" "${expected}")
run(ignored ${CXX} -std=c++17 ${tmp}/src/readme_example.cpp ${flags} -Wl,-rpath,${libdir} -o ${tmp}/readme-pc)
run(out ${CMAKE_COMMAND} -E env --unset=TQLANG ${tmp}/readme-pc)
expect("${out}" "${readme_expected}")

file(REMOVE_RECURSE ${tmp})
