# Sourced by the scripts and tests that build. build_jobs [SLOTS] prints how
# many jobs one build may run at once (SLOTS defaults to TRV_TEST_SLOTS, which
# the tests that build are given with their PROCESSORS):
#  - on its own (no ctest around it): one per CPU;
#  - inside a ctest that runs N tests at once, where the test holds SLOTS of
#    them (its PROCESSORS, default 1): its share, CPUs x SLOTS / N, at least 1;
#    N is CTEST_PARALLEL_LEVEL, or else the -j of the ctest that started it;
#  - never more than CMAKE_BUILD_PARALLEL_LEVEL when that is set.
# A build that took one job per CPU beside N-1 other tests would run N times
# as many jobs as the machine has CPUs.

# The number of tests the enclosing ctest runs at once: 0 outside ctest.
ctest_jobs() {
  local pid=$$ cmd arg next jobs
  while [ "$pid" -gt 1 ] 2>/dev/null; do
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = ctest ]; then
      [ -n "${CTEST_PARALLEL_LEVEL:-}" ] && jobs=$CTEST_PARALLEL_LEVEL || jobs=1
      mapfile -d '' cmd <"/proc/$pid/cmdline"
      next=""
      for arg in "${cmd[@]}"; do
        if [ -n "$next" ]; then jobs=$arg; next=""; continue; fi
        case $arg in
          -j | --parallel) next=1 ;;
          -j[0-9]*) jobs=${arg#-j} ;;
          --parallel=*) jobs=${arg#--parallel=} ;;
        esac
      done
      echo "$jobs"
      return
    fi
    pid=$(awk '{print $4}' "/proc/$pid/stat" 2>/dev/null) || break
  done
  echo 0
}

build_jobs() {
  local slots=${1:-${TRV_TEST_SLOTS:-1}} cpus tests jobs
  cpus=$(nproc)
  tests=$(ctest_jobs)
  case $tests in '' | *[!0-9]*) tests=1 ;; esac
  if [ "$tests" -gt 0 ]; then
    [ "$slots" -le "$tests" ] || slots=$tests
    jobs=$((cpus * slots / tests))
  else
    jobs=$cpus
  fi
  case ${CMAKE_BUILD_PARALLEL_LEVEL:-} in
    '' | *[!0-9]*) ;;
    *) [ "$CMAKE_BUILD_PARALLEL_LEVEL" -ge "$jobs" ] || jobs=$CMAKE_BUILD_PARALLEL_LEVEL ;;
  esac
  [ "$jobs" -ge 1 ] || jobs=1
  echo "$jobs"
}
