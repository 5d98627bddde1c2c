# Small helpers shared by the folders' CMake files.

# tq_glob(<var> <dir>...): the .cpp files directly inside each folder.
function(tq_glob out)
  set(all "")
  foreach(d ${ARGN})
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND all ${s})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# tq_add_gtest(<name> SOURCES ... LIBS ... [ENV VAR=value ...]): one GoogleTest
# program, run by CTest. TQLANG names the language pack unless ENV sets it; a
# ThreadSanitizer build adds its options.
function(tq_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900
    ENVIRONMENT "TQ_CONFORMANCE_DIR=${TQ_CONFORMANCE_DIR};TQ_TEST_DATA=${TQ_TEST_DATA_DIR};TQLANG=${TQ_LANG_DIR};${T_ENV}")
  if(TQ_TEST_SANITIZER_ENV)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "${TQ_TEST_SANITIZER_ENV}")
  endif()
endfunction()

# add_subdirectory for every child folder of <dir> that has a CMakeLists.txt.
function(tq_add_children dir)
  file(GLOB kids RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT kids)
  foreach(k ${kids})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${k}/CMakeLists.txt)
      add_subdirectory(${dir}/${k})
    endif()
  endforeach()
endfunction()
