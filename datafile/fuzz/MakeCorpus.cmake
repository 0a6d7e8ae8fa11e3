# Writes the seed corpus of fuzz_datafile into one flat folder:
#   cmake -DMKINV=<mkinv> -DMODELS=<tools/models> -DCORPUS=<dir> -P MakeCorpus.cmake
# The sample files of every staged model, and damaged variants of one of
# them made with mkinv's damage options.
foreach(var MKINV MODELS CORPUS)
  if(NOT ${var})
    message(FATAL_ERROR "MakeCorpus.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${CORPUS}" "${CORPUS}.staged")
file(MAKE_DIRECTORY "${CORPUS}")

function(run)
  execute_process(COMMAND "${MKINV}" ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mkinv ${ARGN} failed: ${err}")
  endif()
endfunction()

foreach(model RK4 TM6 TZ8 SEQ TEV)
  run("${MODELS}/${model}.json" --all -o "${CORPUS}.staged")
endforeach()
file(GLOB_RECURSE staged "${CORPUS}.staged/*.inv")
file(COPY ${staged} DESTINATION "${CORPUS}")
file(REMOVE_RECURSE "${CORPUS}.staged")

set(base "${MODELS}/TM6.json" --version 1.00)
set(damages
  "omit-storage|--omit-storage|Trip Spec"
  "omit-stream|--omit-stream|Common Spec/Common Info"
  "truncate|--truncate|Parameter Spec/Group-1/Parameter=150"
  "extra-storage|--extra-storage|Extra Spec"
  "negative|--count|C=-4"
  "huge-param-count|--count|P0=2147483647"
  "wrapping-terminal-count|--count|TI=134217728"
  "offered-bits|--count|inputBits=99"
  "many-messages|--count|M=70000"
  "many-groups|--count|G=100000"
  "no-trip-names|--count|NT=0"
  "groups-by-number|--groups-by-number"
  "lower-case|--name-case|lower")
foreach(d IN LISTS damages)
  string(REPLACE "|" ";" parts "${d}")
  list(POP_FRONT parts name)
  run(${base} ${parts} -o "${CORPUS}/damage-${name}.inv")
endforeach()
file(WRITE "${CORPUS}/not-a-compound-file.inv" "Device Spec\nIO Spec\n")
