# Compiles the small firmware tree under SOURCES into OBJECTS with the target
# compiler, runs CHECK on it and passes when it fails with exactly the lines
# of EXPECTED: one back-reference and one circle, beside pairs it allows.
file(REMOVE_RECURSE ${OBJECTS})
file(GLOB_RECURSE sources RELATIVE ${SOURCES} ${SOURCES}/*.cpp)
foreach(source ${sources})
  get_filename_component(dir ${OBJECTS}/${source} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND arm-none-eabi-g++ -c -Os ${SOURCES}/${source} -o ${OBJECTS}/${source}.obj
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${source} did not compile:\n${err}")
  endif()
endforeach()
execute_process(COMMAND python3 ${CHECK} ${OBJECTS} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${EXPECTED} want)
if(NOT rc EQUAL 1 OR NOT out STREQUAL want)
  message(FATAL_ERROR "exit ${rc} (wanted 1), output:\n${out}${err}wanted output:\n${want}")
endif()
