# Helpers shared by every CMakeLists of the project.

# Adds each direct subfolder of DIR that holds a CMakeLists.txt, in name order,
# so that a new module needs no edit here.
function(player_add_subdirs dir)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# player_test(NAME SOURCES a.cpp ... LIBS lib ... [LABELS l ...])
# One GoogleTest executable; every test case becomes a ctest test.
function(player_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${T_LABELS}")
endfunction()

# player_fuzz(NAME SOURCES a.cpp ... LIBS lib ... [SECONDS n] [CORPUS dir])
# A libFuzzer target in the check build, run by ctest for a few seconds: its
# inputs replayed, then a short search (make fuzz runs the long searches).
# A unit may take 5 s alone (a card that never gets ready, under the sanitizers);
# the per-unit bound leaves room for a loaded machine and still catches a hang.
# Each ctest run starts from the same inputs: the seed corpus CORPUS (written
# by the build from the tree) and the inputs that once found a fault, kept in
# the target's found/ folder; with a fixed random seed, and what the run adds
# goes to a scratch folder emptied first, so that no run depends on an earlier
# one. Only scripts/fuzz (make fuzz) grows a corpus.
function(player_fuzz name)
  cmake_parse_arguments(F "" "SECONDS;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT PLAYER_BUILD STREQUAL "check")
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 5)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set(inputs ${F_CORPUS})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/found)
    list(APPEND inputs ${CMAKE_CURRENT_SOURCE_DIR}/found)
  endif()
  list(JOIN inputs " " inputs)
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}-run)
  add_test(NAME fuzz.${name}
           COMMAND sh -c "rm -rf \"$0\" && mkdir \"$0\" && exec \"$@\" \"$0\" ${inputs}"
                   ${scratch} $<TARGET_FILE:${name}> -seed=1 -max_total_time=${F_SECONDS} -timeout=30)
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
endfunction()
