# The training run of lpc-sim-train (cmake/pgo.cmake): the pinned image on a
# card of the pinned modules and a RAW tone, played through once without
# --stats and briefly with it, the two ways the simulator is used.
#   cmake -DSIM=... -DPINNED=... -DWORK=... -P pgo-train.cmake
set(card ${WORK}/card.img)
file(REMOVE_RECURSE ${WORK}/data)
file(MAKE_DIRECTORY ${WORK})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lpc-sim training: ${ARGN}: ${status}\n${err}")
  endif()
endfunction()
file(REMOVE ${card})
run(truncate -s 16M ${card})
run(mkfs.fat -F 16 ${card})
run(sox -q -n -r 44100 -b 16 -c 1 -e signed-integer -t raw ${WORK}/TONE.RAW synth 1 sine 440)
foreach(f ${PINNED}/DEMO.MOD ${PINNED}/STREAMS.MOD ${WORK}/TONE.RAW)
  run(${CMAKE_COMMAND} -E env MTOOLS_SKIP_CHECK=1 mcopy -i ${card} ${f} ::)
endforeach()
run(${SIM} ${PINNED}/player.elf --card ${card} --seconds 24 --console ${WORK}/console.txt)
run(${SIM} ${PINNED}/player.elf --card ${card} --seconds 4 --console ${WORK}/console.txt
    --stats ${WORK}/stats.json)
# gcc names each object's counts after the object's path (a mangled path or
# a mirrored tree): lpc-sim's objects sit where lpc-sim-train's do, in their
# own target's folder.
file(GLOB_RECURSE counts ${WORK}/data/*.gcda)
foreach(f ${counts})
  string(REPLACE "lpc-sim-train.dir" "lpc-sim.dir" to "${f}")
  file(COPY_FILE ${f} ${to})
endforeach()
file(WRITE ${WORK}/trained.h "// lpc-sim is compiled with the profile of its training run.\n")
