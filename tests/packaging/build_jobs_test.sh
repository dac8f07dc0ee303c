#!/usr/bin/env bash
# build_jobs_test.sh SRC SCRATCH: a build that a test starts runs its share
# of the CPUs (scripts/build_jobs.sh), read from the ctest around it, and
# never more than CMAKE_BUILD_PARALLEL_LEVEL. Each case runs a ctest of its
# own with a known job count over one test that prints build_jobs.
set -euo pipefail
src=$1; scratch=$2
cpus=$(nproc)
at_least_1() { [ "$1" -ge 1 ] && echo "$1" || echo 1; }
status=0
# case EXPECTED SLOTS ENV CTEST_ARGS...
case_() {
  local expected=$1 slots=$2 env=$3 got
  shift 3
  rm -rf "$scratch"; mkdir -p "$scratch"
  cat >"$scratch/CTestTestfile.cmake" <<EOT
add_test(jobs /bin/bash -c "source '$src/scripts/build_jobs.sh'; echo build_jobs=\$(build_jobs)")
set_tests_properties(jobs PROPERTIES ENVIRONMENT "TRV_TEST_SLOTS=$slots")
EOT
  got=$(env -u CMAKE_BUILD_PARALLEL_LEVEL -u CTEST_PARALLEL_LEVEL $env \
        ctest --test-dir "$scratch" -V "$@" 2>&1 | sed -n 's/.*build_jobs=\([0-9][0-9]*\)$/\1/p')
  if [ "$got" = "$expected" ]; then
    echo "ok: ctest $* with $slots slots ${env:+($env) }builds with $got jobs"
  else
    echo "FAILED: ctest $* with $slots slots ${env:+($env) }builds with '${got}' jobs, not $expected"
    status=1
  fi
}
case_ "$cpus"                              1 ""                             -j 1
case_ "$(at_least_1 $((cpus / 4)))"        1 ""                             -j 4
case_ "$(at_least_1 $((cpus * 2 / 4)))"    2 ""                             -j4
case_ "$(at_least_1 $((cpus / 16)))"       1 ""                             --parallel 16
case_ "$(at_least_1 $((cpus / 2)))"        1 ""                             --parallel=2
case_ "$(at_least_1 $((cpus / 2)))"        1 "CTEST_PARALLEL_LEVEL=2"
case_ "$cpus"                              8 ""                             -j 2
case_ 1                                    1 "CMAKE_BUILD_PARALLEL_LEVEL=1" -j 1
case_ "$(at_least_1 $((cpus / 4)))"        4 "CMAKE_BUILD_PARALLEL_LEVEL=64" -j 16
exit $status
