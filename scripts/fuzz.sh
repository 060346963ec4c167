#!/usr/bin/env bash
# Runs the libFuzzer harnesses built by `make fuzz` (build/fuzz): one harness, or all of them at once (one
# process each, niced), for a number of seconds each.
#   scripts/fuzz.sh NAME|all [SECONDS]   fuzz; new inputs go to build/fuzz/corpus/NAME, findings to
#                                        build/fuzz/findings/NAME, the log to build/fuzz/logs/NAME.log
#   scripts/fuzz.sh --merge NAME|all     adds to fuzz/corpus/NAME only the found inputs that reach new coverage
# Each input has a time limit and the process an RSS limit, so hangs and blow-ups are findings too.
# A harness stops at its first finding; FUZZ_KEEP_GOING=1 runs it in libFuzzer's fork mode instead, which
# records every finding and goes on. Exits non-zero when a harness reported a finding.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${FUZZ_BUILD:-build/fuzz}
ALL=(xml load formula vba_parse vba_run)
TIMEOUT=${FUZZ_TIMEOUT:-20}     # seconds per input (the machine may be busy)
RSS_MB=${FUZZ_RSS_MB:-2048}

dict_of() { case "$1" in vba_*) echo fuzz/vba.dict ;; *) echo "fuzz/$1.dict" ;; esac; }
max_len_of() { case "$1" in load) echo 65536 ;; xml) echo 16384 ;; vba_*) echo 8192 ;; *) echo 2048 ;; esac; }

common_flags() {
  echo "-dict=$(dict_of "$1") -max_len=$(max_len_of "$1") -timeout=$TIMEOUT -rss_limit_mb=$RSS_MB" \
       "-malloc_limit_mb=$RSS_MB -print_final_stats=1"
}
keep_going_flags() {
  [ "${FUZZ_KEEP_GOING:-0}" = 1 ] && echo "-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1"
  return 0
}

fuzz_one() {
  local name=$1 seconds=$2
  mkdir -p "$BUILD/corpus/$name" "$BUILD/findings/$name" "$BUILD/logs"
  # shellcheck disable=SC2046
  nice -n 10 "$BUILD/fuzz/fuzz_$name" $(common_flags "$name") $(keep_going_flags) -max_total_time="$seconds" \
    -artifact_prefix="$BUILD/findings/$name/" "$BUILD/corpus/$name" "fuzz/corpus/$name" \
    >"$BUILD/logs/$name.log" 2>&1
}

merge_one() {
  local name=$1
  # shellcheck disable=SC2046
  "$BUILD/fuzz/fuzz_$name" $(common_flags "$name") -merge=1 "fuzz/corpus/$name" "$BUILD/corpus/$name" \
    >"$BUILD/logs/$name.merge.log" 2>&1
  echo "$name: $(find "fuzz/corpus/$name" -type f | wc -l) files, $(du -sk "fuzz/corpus/$name" | cut -f1) KB"
}

summary() {
  local name=$1 log="$BUILD/logs/$1.log"
  local last
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  echo "$name: ${last:-no progress line}"
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" | sed 's/^/    /' || true
  grep -E '^==[0-9]+==ERROR|^SUMMARY|ALARM: working on the last Unit|out-of-memory|Test unit written' "$log" |
    sed 's/^/    /' || true
}

if [ "${1:-}" = "--merge" ]; then
  names=${2:?usage: scripts/fuzz.sh --merge NAME|all}
  [ "$names" = all ] && names="${ALL[*]}"
  for n in $names; do merge_one "$n"; done
  exit 0
fi

names=${1:?usage: scripts/fuzz.sh NAME|all [SECONDS]}
seconds=${2:-60}
[ "$names" = all ] && names="${ALL[*]}"
for n in $names; do
  [ -x "$BUILD/fuzz/fuzz_$n" ] || { echo "no harness $BUILD/fuzz/fuzz_$n: run make fuzz first" >&2; exit 2; }
done

status=0
pids=()
for n in $names; do
  fuzz_one "$n" "$seconds" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
for n in $names; do summary "$n"; done
# Fork mode exits 0 past its findings: the artifacts tell.
[ -z "$(find "$BUILD/findings" -type f 2>/dev/null | head -1)" ] || status=1
exit $status
