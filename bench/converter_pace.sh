#!/usr/bin/env bash
# The converter's pace against the disk's own floors, the commands alternated run
# by run so that a shared, noisy machine moves them alike:
#   a synced run against write_back_trial (the same bytes written in 4 MiB write-back
#     windows and synced) and dd with conv=fsync, with `sync` before each;
#   a --no-sync run against plain dd reading the source and writing the same bytes.
#   bench/converter_pace.sh [RECORDS] [RUNS] [KESTOVAN]   (default 1000000, 7, build-bench/kestovan)
# It prints each run's seconds and the medians and ranges.
set -euo pipefail
cd "$(dirname "$0")/.."
records=${1:-1000000}
runs=${2:-7}
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" >/dev/null
kestovan=${3:-$build/kestovan}
dir=$(mktemp -d "${BENCH_DIR:-/tmp}/kestovan-pace-XXXXXX")
trap 'rm -rf "$dir"' EXIT
keys="$dir/keys"
printf '\r%.0s' $(seq 21) > "$keys"; printf ' ' >> "$keys"
"$build/make_users" "$records" "$dir/source"
blocks=$(( (records * 1000 + 65535) / 65536 ))
mib=$(( (records * 1000 + 1048575) / 1048576 ))

settle() { rm -f "$dir/out"; sync; sleep 1; }
elapsed() { /usr/bin/time -f '%e' "$@" 2>&1 >/dev/null | tail -1; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
range() { sort -n | awk 'NR==1 {lo=$1} {hi=$1} END {printf "%s-%s", lo, hi}'; }

synced=() windowed=() fsync_dd=() fast=() plain_dd=()
for ((i = 0; i < runs; i++)); do
  settle; synced+=("$(elapsed sh -c "'$kestovan' '$dir/source' '$dir/out' < '$keys'")")
  settle; windowed+=("$("$build/write_back_trial" "$dir/out" "$mib" 4096 | cut -d' ' -f1)")
  settle; fsync_dd+=("$(elapsed sh -c "dd if='$dir/source' of=/dev/null bs=64k 2>/dev/null; \
    dd if=/dev/zero of='$dir/out' bs=64k count=$blocks conv=fsync 2>/dev/null")")
  settle; fast+=("$(elapsed sh -c "'$kestovan' --no-sync '$dir/source' '$dir/out' < '$keys'")")
  settle; plain_dd+=("$(elapsed sh -c "dd if='$dir/source' of=/dev/null bs=64k 2>/dev/null; \
    dd if=/dev/zero of='$dir/out' bs=64k count=$blocks 2>/dev/null")")
  echo "run $((i + 1)): synced ${synced[i]} windowed ${windowed[i]} dd-fsync ${fsync_dd[i]}" \
    "no-sync ${fast[i]} dd ${plain_dd[i]}"
done
report() {
  local name=$1; shift
  printf '%-34s median %s s, range %s s\n' "$name" "$(printf '%s\n' "$@" | median)" "$(printf '%s\n' "$@" | range)"
}
report "synced run" "${synced[@]}"
report "windowed writer (write_back_trial)" "${windowed[@]}"
report "dd conv=fsync" "${fsync_dd[@]}"
report "--no-sync run" "${fast[@]}"
report "plain dd" "${plain_dd[@]}"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
ms=$(printf '%s\n' "${synced[@]}" | median); mw=$(printf '%s\n' "${windowed[@]}" | median)
mf=$(printf '%s\n' "${fsync_dd[@]}" | median); mn=$(printf '%s\n' "${fast[@]}" | median)
md=$(printf '%s\n' "${plain_dd[@]}" | median)
echo "synced run: $(ratio "$ms" "$mw") of the windowed writer, $(ratio "$ms" "$mf") of dd conv=fsync;" \
  "--no-sync: $(ratio "$mn" "$md") of plain dd"
