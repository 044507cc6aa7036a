# The training run of a profile-guided build: the instrumented benchmark on the scenarios, from an
# empty profile (counts of earlier runs would add up), and only when the benchmark was rebuilt
# since the last run, so that a build with nothing to do stays quick.
#   cmake -DBENCH=... -DDATA=... -DPROFILE=... -DSTAMP=... -P pgo_train.cmake
if(EXISTS "${STAMP}" AND "${STAMP}" IS_NEWER_THAN "${BENCH}")
  return()
endif()
file(REMOVE_RECURSE "${PROFILE}")
message(STATUS "poolsim: training run of the instrumented benchmark for the profile")
execute_process(COMMAND "${BENCH}" "${DATA}" default crowded banker banked empty RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "poolsim: the training run failed (${result})")
endif()
file(TOUCH "${STAMP}")
