#!/usr/bin/env bash
# Races another program saving the open piece in place against the session's
# 2 ms autosaves (tests/model/outsidesave_stress.cpp), for a chosen number of
# outside saves, and says how many of its texts were lost: none is the
# answer wanted. Not part of the test run.
#
#   bash scripts/stress-outside-saves.sh [-n SAVES] [-d FOLDER] [-j RUNS] [--small-inodes]
#
#   -n SAVES        outside saves per run (default 50000)
#   -d FOLDER       where the piece lives (default: the system's temp folder)
#   -j RUNS         runs at once, each with its own piece (default 1)
#   --small-inodes  in a loop-mounted ext4 made with 128-byte inodes, which
#                   have no room for birth times (needs root)
#
# Builds the stress program in build-asan (configured as scripts/test.sh
# does). Prints each run's counts, the load before and after, and exits 1
# when any run lost a text.
set -euo pipefail
cd "$(dirname "$0")/.."

saves=50000
folder=${TMPDIR:-/tmp}
runs=1
small=false
while [ $# -gt 0 ]; do
  case "$1" in
  -n) saves=$2; shift 2 ;;
  -d) folder=$2; shift 2 ;;
  -j) runs=$2; shift 2 ;;
  --small-inodes) small=true; shift ;;
  *)
    sed -n '2,18p' "$0" >&2
    exit 2
    ;;
  esac
done

if [ ! -f build-asan/build.ninja ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPENNORA_SANITIZE=ON -DPENNORA_TESTS=ON \
    -DPENNORA_WERROR=ON >/dev/null
fi
cmake --build build-asan -j 3 --target model_outside_save_stress
program=$PWD/build-asan/tests/model/model_outside_save_stress

mounted=
cleanup() {
  if [ -n "$mounted" ]; then
    umount "$mounted" || true
    rm -rf "$mounted" "$mounted.img"
  fi
}
trap cleanup EXIT
if $small; then
  mounted=$(mktemp -d "$folder/stress-ext4-XXXXXX")
  truncate -s 1G "$mounted.img"
  mkfs.ext4 -q -F -I 128 "$mounted.img"
  mount -o loop "$mounted.img" "$mounted"
  folder=$mounted
  echo "ext4 with 128-byte inodes (no birth times) at $folder"
fi
findmnt -no FSTYPE,OPTIONS -T "$folder" | sed 's/^/file system: /'

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $runs run(s) at once, $saves outside saves each"
pids=()
for ((i = 1; i <= runs; i++)); do
  "$program" "$folder" "$saves" >"$folder/stress-run-$i.log" 2>&1 &
  pids+=($!)
done
failed=0
for ((i = 1; i <= runs; i++)); do
  if ! wait "${pids[$((i - 1))]}"; then
    failed=1
  fi
  echo "run $i: $(cat "$folder/stress-run-$i.log")"
  rm -f "$folder/stress-run-$i.log"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $failed
