# Writes the benchmark's stress set: 100 synthetic models of 10 groups of
# 100 parameters, seeds 1 to 100.
#   cmake -DMKINV=<mkinv> -DOUT=<dir> -P MakeStressSet.cmake
if(NOT MKINV OR NOT OUT)
  message(FATAL_ERROR "MakeStressSet.cmake needs -DMKINV=... and -DOUT=...")
endif()
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
foreach(seed RANGE 1 100)
  execute_process(
    COMMAND "${MKINV}" --synthetic 10x100 --seed ${seed} --model SYN -o "${OUT}/SYN_${seed}.inv"
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mkinv --synthetic --seed ${seed} failed: ${err}")
  endif()
endforeach()
