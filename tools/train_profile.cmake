# Runs the counting benchmark of the training build when it changed since the
# last run, so that the profile holds one run's counts of the current code.
#   cmake -DBENCH=<tarvosk-bench with counters> -DPROFILE_DIR=<folder> -DSTAMP=<file> -P train_profile.cmake
set(TRAINING_DEPTH 7)
if(NOT EXISTS "${STAMP}" OR "${BENCH}" IS_NEWER_THAN "${STAMP}")
  # Counters add up across runs: start from none.
  file(REMOVE_RECURSE "${PROFILE_DIR}")
  file(MAKE_DIRECTORY "${PROFILE_DIR}")
  execute_process(COMMAND "${BENCH}" search ${TRAINING_DEPTH} OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "The training benchmark failed (${status})")
  endif()
  file(TOUCH "${STAMP}")
endif()
