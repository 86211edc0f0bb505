#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (address and undefined-behaviour sanitizers)
# into build/fuzz and runs each one for a bounded number of executions, one after the other.
#
#   scripts/fuzz.sh [--smoke] [--runs N] [--seconds S] [TARGET...]
#
#   (default)    1,000,000 executions per target
#   --runs N     N executions per target
#   --seconds S  also stop a target after S seconds
#   --smoke      the quick pass of the test command: the seed corpus, then 2,000 executions
#                or 5 seconds per target, whichever comes first
#   TARGET...    only these targets (names as in fuzz/CMakeLists.txt)
#
# Each target reads its seed corpus fuzz/corpus/TARGET and what earlier runs found in
# build/fuzz/corpus/TARGET (where new inputs go; the smoke pass keeps its own), with
# fuzz/dict/TARGET.dict when present. An input that crashes, leaks or hangs is kept in build/fuzz/crashes/TARGET/ and the
# script exits non-zero. Without clang the script says so and exits 0: the default build does not
# need it (scripts/install-deps.sh installs it).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here" || exit 1

runs=1000000
seconds=0
smoke=0
targets=()
while (($#)); do
  case $1 in
    --smoke) smoke=1 runs=2000 seconds=5 ;;
    --runs) runs=$2 && shift ;;
    --seconds) seconds=$2 && shift ;;
    -h | --help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//' && exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2 && exit 2 ;;
    *) targets+=("$1") ;;
  esac
  shift
done

if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  echo "fuzz: clang is not installed; skipping the fuzz targets (scripts/install-deps.sh installs it)"
  exit 0
fi

out="$here/build/fuzz"
generator=()
[[ -f $out/CMakeCache.txt ]] || generator=(-G Ninja)
CC=clang CXX=clang++ cmake -S . -B "$out" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHELMBAY_BUILD_FUZZERS=ON -DHELMBAY_BUILD_TESTS=OFF -DHELMBAY_BUILD_UI=OFF >/dev/null || exit 1
jobs=$(nproc)
((jobs > 2)) && jobs=2
cmake --build "$out" --parallel "$jobs" -- ${targets[@]+"${targets[@]}"} >"$out/build.log" 2>&1 || {
  tail -40 "$out/build.log"
  echo "fuzz: building the targets failed (whole log in $out/build.log)"
  exit 1
}
((${#targets[@]})) || mapfile -t targets < <(grep -v '^$' "$out/fuzzers.txt")

# Leaks are reported by the address sanitizer; a target that stays above 2 GB or spends 10 s on
# one input has a fault of its own.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

printf '%-24s %12s %9s %8s %8s %8s\n' target executions seconds cov features crashes
failed=()
for t in "${targets[@]}"; do
  corpus="$out/corpus/$t"
  crashes="$out/crashes/$t"
  mkdir -p "$corpus" "$crashes"
  args=(-runs="$runs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$crashes/")
  ((seconds > 0)) && args+=(-max_total_time="$seconds")
  [[ -f fuzz/dict/$t.dict ]] && args+=(-dict="fuzz/dict/$t.dict")
  dirs=("$corpus")
  [[ -d fuzz/corpus/$t ]] && dirs+=("fuzz/corpus/$t")
  # The smoke pass starts from the seeds alone and keeps what it finds only until the next pass.
  if ((smoke)); then
    rm -rf "$out/smoke-corpus/$t" && mkdir -p "$out/smoke-corpus/$t"
    dirs[0]="$out/smoke-corpus/$t"
  fi
  log="$out/logs/$t.log"
  mkdir -p "$out/logs"
  before=$(find "$crashes" -type f | wc -l)
  start=$(date +%s)
  "$out/fuzzers/$t" "${args[@]}" "${dirs[@]}" >"$log" 2>&1
  status=$?
  elapsed=$(($(date +%s) - start))
  after=$(find "$crashes" -type f | wc -l)
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  found=$((after - before))
  ((status != 0 && found == 0)) && found=1
  printf '%-24s %12s %9s %8s %8s %8s\n' "$t" "${executed:-?}" "$elapsed" "${cov:-?}" "${ft:-?}" "$found"
  if ((status != 0)); then
    failed+=("$t")
    grep -E 'ERROR|rule broken|runtime error|SUMMARY|Test unit written' "$log" | head -8 | sed 's/^/    /'
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: failures in ${failed[*]} (inputs in $out/crashes/, logs in $out/logs/)"
  exit 1
fi
