# cmake [-DFILTER=regex] -DOUT=file -P check_bench_json.cmake -- program [args...]
# runs the rows of a benchmark program that FILTER selects (every row when it
# is not given), three repetitions each and briefly (--benchmark_min_time; a
# row with a fixed count of iterations makes them all), and fails unless
#  - standard output is one strict JSON document (no NaN) with those rows,
#    and --benchmark_out=OUT (--benchmark_out_format=json) holds the same
#    rows;
#  - no row failed (but for the skip of a row that gives threads cores of
#    their own, on a machine of fewer than 4 cores);
#  - under --benchmark_list_tests standard output holds the rows' names alone:
#    a line for each row (argument and thread count) that the run made.
# No time is checked.
set(cmd)
set(after_dashes FALSE)
foreach(i RANGE ${CMAKE_ARGC})
  if(after_dashes AND DEFINED CMAKE_ARGV${i})
    list(APPEND cmd "${CMAKE_ARGV${i}}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(after_dashes TRUE)
  endif()
endforeach()
if(NOT cmd OR NOT OUT)
  message(FATAL_ERROR "usage: cmake [-DFILTER=regex] -DOUT=file -P check_bench_json.cmake -- program [args...]")
endif()
if(NOT DEFINED FILTER)
  set(FILTER ".")
endif()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)

execute_process(COMMAND ${cmd} --benchmark_list_tests --benchmark_filter=${FILTER}
  OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "--benchmark_list_tests: exited with ${rc}\n${listed}")
endif()
string(REGEX REPLACE "\n$" "" listed "${listed}")
string(REPLACE ";" "\\;" listed "${listed}")
string(REPLACE "\n" ";" listed "${listed}")
list(LENGTH listed listed_count)

file(REMOVE "${OUT}")
execute_process(COMMAND ${cmd} --benchmark_format=json --benchmark_filter=${FILTER}
    --benchmark_repetitions=3 --benchmark_min_time=0.01 --benchmark_out=${OUT} --benchmark_out_format=json
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "exited with ${rc}\n${out}")
endif()
if(NOT EXISTS "${OUT}")
  message(FATAL_ERROR "--benchmark_out=${OUT} not written")
endif()
file(READ "${OUT}" file_out)

# The rows' names, failing unless `doc` is one JSON document with rows.
function(rows_of doc what names_var)
  # CMake's reader stops at the end of the first document: nothing may come
  # before or after it (a line of text, a second document).
  string(STRIP "${doc}" stripped)
  if(NOT stripped MATCHES "^{" OR NOT stripped MATCHES "}$" OR stripped MATCHES "}[ \t\r\n]*{")
    message(FATAL_ERROR "${what}: not one JSON document alone\n${doc}")
  endif()
  string(JSON count ERROR_VARIABLE err LENGTH "${doc}" benchmarks)
  if(err)
    message(FATAL_ERROR "${what}: not one JSON document with a benchmarks array: ${err}\n${doc}")
  endif()
  if(count EQUAL 0)
    message(FATAL_ERROR "${what}: no rows for --benchmark_filter=${FILTER}\n${doc}")
  endif()
  set(names)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${doc}" benchmarks ${i} name)
    list(APPEND names "${name}")
  endforeach()
  set(${names_var} "${names}" PARENT_SCOPE)
endfunction()

rows_of("${out}" "standard output" names)
rows_of("${file_out}" "--benchmark_out" file_names)
if(NOT names STREQUAL file_names)
  message(FATAL_ERROR "--benchmark_out holds other rows than standard output:\n${file_names}\n---\n${names}")
endif()

list(LENGTH names count)
math(EXPR last "${count} - 1")
set(instances)
foreach(i RANGE ${last})
  string(JSON failed ERROR_VARIABLE missing GET "${out}" benchmarks ${i} error_occurred)
  if(NOT missing AND failed)
    string(JSON why GET "${out}" benchmarks ${i} error_message)
    list(GET names ${i} name)
    if(NOT (cores LESS 4 AND why MATCHES "fewer than 4 cores"))
      message(FATAL_ERROR "row ${name} failed: ${why}")
    endif()
    message(STATUS "row ${name} skipped: ${why}")
  endif()
  string(JSON family GET "${out}" benchmarks ${i} family_index)
  string(JSON instance GET "${out}" benchmarks ${i} per_family_instance_index)
  list(APPEND instances "${family}/${instance}")
endforeach()
list(REMOVE_DUPLICATES instances)
list(LENGTH instances instance_count)
if(NOT instance_count EQUAL listed_count)
  message(FATAL_ERROR "--benchmark_list_tests printed ${listed_count} lines for ${instance_count} rows run:\n"
    "${listed}")
endif()
list(GET names 0 first)
message(STATUS "${count} rows of ${instance_count} benchmarks, the first ${first}")
