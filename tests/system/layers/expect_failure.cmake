# Runs CHECK on ROOT with the order LAYERS and the private headers PRIVATE;
# passes when it fails with exactly the lines of EXPECTED.
execute_process(COMMAND python3 ${CHECK} --layers ${LAYERS} --private ${PRIVATE} ${ROOT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${EXPECTED} want)
if(NOT rc EQUAL 1 OR NOT out STREQUAL want)
  message(FATAL_ERROR "exit ${rc} (wanted 1), output:\n${out}${err}wanted output:\n${want}")
endif()
