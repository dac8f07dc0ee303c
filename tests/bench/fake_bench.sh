#!/usr/bin/env bash
# A stand-in for a benchmark program, for the tests of
# cmake/check_bench_json.cmake: it answers as a sound program does, or with
# the fault FAKE_FAULT names.
set -u
fault=${FAKE_FAULT:-none}
out=
list=false
for a in "$@"; do
  case $a in
    --benchmark_out=*) out=${a#--benchmark_out=} ;;
    --benchmark_list_tests | --benchmark_list_tests=true) list=true ;;
  esac
done

if $list; then
  echo BM_Fake
  [ "$fault" = list_extra ] && echo "pinned to cpu 7"
  exit 0
fi

row() { # name run_type [error]
  local extra=
  [ -n "${3:-}" ] && extra="\"error_occurred\": true, \"error_message\": \"$3\","
  echo "{\"name\": \"$1\", \"family_index\": 0, \"per_family_instance_index\": 0, \"run_type\": \"$2\",
    $extra \"iterations\": 10, \"real_time\": ${4:-1.5}, \"cpu_time\": 1.5, \"time_unit\": \"ns\"}"
}
document() { # cv
  local error=
  [ "$fault" = row_failed ] && error="order not answered"
  echo '{"context": {"date": "today", "num_cpus": 8},'
  echo ' "benchmarks": ['
  if [ "$fault" != no_rows ]; then
    echo "$(row BM_Fake iteration "$error"), $(row BM_Fake iteration), $(row BM_Fake iteration),"
    echo "$(row BM_Fake_mean aggregate), $(row BM_Fake_cv aggregate '' "$1")"
  fi
  echo ']}'
}

cv=0
[ "$fault" = nan ] && cv=NaN
[ "$fault" = text_before ] && echo "item bytes of the site and of the minimal producer: same"
document $cv
[ "$fault" = text_after ] && echo "lines written: 10 of 10 calls"
[ "$fault" = two_documents ] && document $cv
if [ -n "$out" ] && [ "$fault" != no_out_file ]; then
  if [ "$fault" = out_file_differs ]; then
    echo '{"context": {}, "benchmarks": [' "$(row BM_Other iteration)" ']}' >"$out"
  else
    document $cv >"$out"
  fi
fi
[ "$fault" = abort ] && exit 134
exit 0
