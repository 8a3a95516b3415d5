# lpc-sim, optimised from a profile of its own run. It is built twice from the
# same sources: lpc-sim-train, instrumented, plays the pinned player image
# (tests/system/figures/pinned) on a card made from the pinned modules; then
# lpc-sim is compiled with that profile. The training runs in the build, so
# the profile always matches the sources; it adds about 20 % to the speed.
# Included from the top level once every sim/ library is defined, since
# lpc-sim compiles their sources itself and leaves the libraries (which the
# tests link) as they are.
option(PLAYER_PGO "Build lpc-sim with a profile of a training run (gcc)" ON)

set(pgo_libs sim_frontend sim_board sim_chip sim_cpu sim_isp sim_gdb)
set(pgo_sources ${CMAKE_SOURCE_DIR}/sim/frontend/main.cpp)
foreach(lib ${pgo_libs})
  get_target_property(dir ${lib} SOURCE_DIR)
  get_target_property(srcs ${lib} SOURCES)
  foreach(src ${srcs})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${dir}/${src})
    endif()
    list(APPEND pgo_sources ${src})
  endforeach()
endforeach()

function(player_lpc_sim name)
  add_executable(${name} ${pgo_sources})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/sim/frontend)
endfunction()

player_lpc_sim(lpc-sim)
if(NOT PLAYER_PGO OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  return()
endif()

set(pgo_dir ${CMAKE_BINARY_DIR}/pgo)
set(pgo_pinned ${CMAKE_SOURCE_DIR}/tests/system/figures/pinned)
player_lpc_sim(lpc-sim-train)
target_compile_options(lpc-sim-train PRIVATE -fprofile-generate=${pgo_dir}/data
                       -fprofile-update=single)
target_link_options(lpc-sim-train PRIVATE -fprofile-generate=${pgo_dir}/data)

# trained.h, written last, is force-included into lpc-sim's objects so that
# a new profile recompiles them.
add_custom_command(
  OUTPUT ${pgo_dir}/trained.h
  COMMAND ${CMAKE_COMMAND} -DSIM=$<TARGET_FILE:lpc-sim-train> -DPINNED=${pgo_pinned}
          -DWORK=${pgo_dir} -P ${CMAKE_SOURCE_DIR}/cmake/pgo-train.cmake
  DEPENDS lpc-sim-train ${CMAKE_SOURCE_DIR}/cmake/pgo-train.cmake ${pgo_pinned}/player.elf
          ${pgo_pinned}/DEMO.MOD ${pgo_pinned}/STREAMS.MOD
  COMMENT "Training lpc-sim on the pinned player image"
  VERBATIM)
add_custom_target(lpc-sim-profile DEPENDS ${pgo_dir}/trained.h)
add_dependencies(lpc-sim lpc-sim-profile)
# gcc 12 notes "missing counts" for static functions the instrumented build
# inlined away; the same sources' warnings come from the libraries' build.
target_compile_options(lpc-sim PRIVATE -fprofile-use=${pgo_dir}/data -fprofile-partial-training
                       -Wno-missing-profile -w -include ${pgo_dir}/trained.h)
