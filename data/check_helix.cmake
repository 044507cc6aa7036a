# Rebuilds the splash picture and fails when the committed one differs from it.
execute_process(COMMAND ${PROGRAM} ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_helix failed: ${result}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${EXPECTED} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${EXPECTED} is not what make_helix writes; rebuild it with: make_helix ${EXPECTED}")
endif()
