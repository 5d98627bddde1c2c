# Installs the build into a temporary prefix, then builds the consumer program
# against the installed package outside the source tree, once through
# find_package(tq_speech) and once through pkg-config, and runs both and the
# installed example tool with TQLANG on the installed pack.
# cmake -DBUILD_DIR=<build> -DCONSUMER_DIR=<consumer sources> -DCXX=<compiler>
#       [-DFLAGS=<compile and link flags>] -P install_test.cmake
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

# expect(<text> <regex>)
function(expect text regex)
  if(NOT text MATCHES "${regex}")
    file(REMOVE_RECURSE ${tmp})
    message(FATAL_ERROR "expected output matching '${regex}', got:\n${text}")
  endif()
endfunction()

run(ignored ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
file(COPY ${CONSUMER_DIR}/ DESTINATION ${tmp}/src)
file(WRITE ${tmp}/consumer.conf "[grammar]\nuri = builtin:grammar/currency\n")
set(expected "^builtin:grammar/currency 0 [1-9][0-9]*\n$")

# The installed example tool reads the installed pack.
run(out ${CMAKE_COMMAND} -E env TQLANG=${lang} ${prefix}/bin/tq_grammar_tool builtin:grammar/garbage)
expect("${out}" "root \\$GARBAGE;")

# CMake package.
run(ignored ${CMAKE_COMMAND} -S ${tmp}/src -B ${tmp}/build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run(ignored ${CMAKE_COMMAND} --build ${tmp}/build)
run(out ${CMAKE_COMMAND} -E env TQLANG=${lang} ${tmp}/build/consumer ${tmp}/consumer.conf)
expect("${out}" "${expected}")

# pkg-config.
set(pc ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig pkg-config)
run(flags ${pc} --cflags --libs tq_speech_grammar tq_config_file tq_str_containers)
run(libdir ${pc} --variable=libdir tq_speech_grammar)
separate_arguments(flags UNIX_COMMAND "${flags} ${FLAGS}")
string(STRIP "${libdir}" libdir)
run(ignored ${CXX} -std=c++17 ${tmp}/src/consumer.cpp ${flags} -Wl,-rpath,${libdir} -o ${tmp}/consumer-pc)
run(out ${CMAKE_COMMAND} -E env TQLANG=${lang} ${tmp}/consumer-pc ${tmp}/consumer.conf)
expect("${out}" "${expected}")

file(REMOVE_RECURSE ${tmp})
