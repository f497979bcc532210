#!/usr/bin/env bash
# Benchmarks of a whole conversion against the I/O floor, and of convert alone.
# A run syncs its destination before it says it is done: its floor is dd writing
# the same bytes with conv=fsync; a --no-sync run is held to plain dd. Beside the
# dd floors stands the copy floor: the run's own reading and writing with each
# record copied instead of converted (not synced), the least one thread can do.
# A synced run gives its file to the disk while it writes: the script prints how
# long its final sync still waits (strace of the run to /dev/null), and what the
# disk itself gives a writer that does so (write_back_trial, the output's size
# written in 256 KiB writes, synced at the end, then in 4 MiB windows as it goes).
#   bench/run_benchmarks.sh [RECORDS] [RUNS]      (default 1000000 records, 5 runs)
# BENCH_DIR picks the file system (default: a folder under /tmp). With
# BENCH_LARGE=1 it also converts 10,000,000 records (4 GB in, 10 GB out) for memory,
# when the disk has room. BENCH_ONLY=lister runs the lister's part alone.
set -euo pipefail
cd "$(dirname "$0")/.."
records=${1:-1000000}
runs=${2:-5}
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" >/dev/null
dir=$(mktemp -d "${BENCH_DIR:-/tmp}/kestovan-bench-XXXXXX")
trap 'rm -rf "$dir"' EXIT
keys="$dir/keys"
printf '\r%.0s' $(seq 21) > "$keys"; printf ' ' >> "$keys"

# Each timing starts with no dirty pages and no freed blocks still being discarded
# from the file deleted before it; without the pause the floor alone moves by half.
settle() { rm -f "$dir/floor" "$dir/out"; sync; sleep 1; }

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Wall seconds to the millisecond, and peak memory (KiB).
seconds() {
  local start end m
  start=$(date +%s%N)
  m=$(/usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1) || true  # a check that finds problems exits 1
  end=$(date +%s%N)
  printf '%s %s\n' "$(echo "($end - $start) / 1000000000" | bc -l | awk '{printf "%.3f", $1}')" "$m"
}
# Wall seconds to the millisecond of the command alone, then its peak memory
# (KiB) from a second run under /usr/bin/time, whose own start would weigh on
# runs of a few hundredths of a second.
wall_and_peak() {
  local TIMEFORMAT=%3R wall m
  wall=$( { time "$@" </dev/null >/dev/null 2>&1; } 2>&1 ) || true
  m=$(/usr/bin/time -f %M "$@" </dev/null 2>&1 >/dev/null | tail -1) || true
  printf '%s %s\n' "$wall" "$m"
}
# The seconds a run spends in its final syncs (the file's and its folder's).
sync_wait() {
  strace -f --seccomp-bpf -e trace=fdatasync,fsync -T -o "$dir/trace" "$@" < "$keys" > /dev/null
  awk -F'<' '/sync\(/ { sub(/>.*/, "", $NF); t += $NF } END { printf "%.3f\n", t }' "$dir/trace"
}

run_size() {
  local n=$1
  "$build/make_users" "$n" "$dir/source"
  if [ "$n" = "$records" ] && [ -x "$build/convert_bench" ]; then
    echo "convert alone (the first 4096 users; hot: both records in the cache; loop: as the record loop meets them):"
    KESTOVAN_BENCH_USERS="$dir/source" "$build/convert_bench" --benchmark_repetitions=5 \
      --benchmark_report_aggregates_only=true 2>/dev/null | awk '/_median/ {
        t = $2 " " $3; for (i = 1; i <= NF; i++) if ($i ~ /^ns_per_record=/) { t = sprintf("%.1f ns", substr($i, 15)) }
        printf "  %-22s %s a record\n", ($1 ~ /Loop/ ? "in the record loop" : "hot"), t }'
  fi
  local blocks=$(( (n * 1000 + 65535) / 65536 ))
  local floor=() synced_floor=() copy=() devnull=() pipe=() pty=() fast_devnull=() fast_pty=() waits=()
  local trial_synced=() trial_synced_wait=() trial_windows=() trial_windows_wait=()
  local mib=$(( (n * 1000 + 1048575) / 1048576 ))
  local mem_devnull=0 mem_pipe=0 mem_pty=0
  for ((i = 0; i < runs; i++)); do
    settle
    floor+=("$( { /usr/bin/time -f '%e' sh -c "dd if='$dir/source' of=/dev/null bs=64k 2>/dev/null; \
      dd if=/dev/zero of='$dir/floor' bs=64k count=$blocks 2>/dev/null"; } 2>&1 | tail -1)")
    settle
    synced_floor+=("$( { /usr/bin/time -f '%e' sh -c "dd if='$dir/source' of=/dev/null bs=64k 2>/dev/null; \
      dd if=/dev/zero of='$dir/floor' bs=64k count=$blocks conv=fsync 2>/dev/null"; } 2>&1 | tail -1)")
    settle
    read -r t _ < <(seconds "$build/copy_floor" "$dir/source" "$dir/out")
    copy+=("$t"); settle
    read -r t m < <(seconds sh -c "'$build/kestovan' '$dir/source' '$dir/out' < '$keys' > /dev/null")
    devnull+=("$t"); (( m > mem_devnull )) && mem_devnull=$m; settle
    read -r t m < <(seconds sh -c "'$build/kestovan' '$dir/source' '$dir/out' < '$keys' | cat > /dev/null")
    pipe+=("$t"); (( m > mem_pipe )) && mem_pipe=$m; settle
    read -r t m _ < <("$build/pty_run" "$build/kestovan" "$dir/source" "$dir/out")
    pty+=("$t"); (( m > mem_pty )) && mem_pty=$m; settle
    read -r t _ < <(seconds sh -c "'$build/kestovan' --no-sync '$dir/source' '$dir/out' < '$keys' > /dev/null")
    fast_devnull+=("$t"); settle
    read -r t _ _ < <("$build/pty_run" "$build/kestovan" --no-sync "$dir/source" "$dir/out")
    fast_pty+=("$t"); settle
    waits+=("$(sync_wait "$build/kestovan" "$dir/source" "$dir/out")"); settle
    read -r t w < <("$build/write_back_trial" "$dir/out" "$mib" 0)
    trial_synced+=("$t"); trial_synced_wait+=("$w"); settle
    read -r t w < <("$build/write_back_trial" "$dir/out" "$mib" 4096)  # the run's window, kWriteBackWindow
    trial_windows+=("$t"); trial_windows_wait+=("$w")
  done
  local f s c d p y fd fy
  f=$(printf '%s\n' "${floor[@]}" | median)
  s=$(printf '%s\n' "${synced_floor[@]}" | median)
  c=$(printf '%s\n' "${copy[@]}" | median)
  d=$(printf '%s\n' "${devnull[@]}" | median)
  p=$(printf '%s\n' "${pipe[@]}" | median)
  y=$(printf '%s\n' "${pty[@]}" | median)
  fd=$(printf '%s\n' "${fast_devnull[@]}" | median)
  fy=$(printf '%s\n' "${fast_pty[@]}" | median)
  local sw ts tsw tw tww
  sw=$(printf '%s\n' "${waits[@]}" | median)
  ts=$(printf '%s\n' "${trial_synced[@]}" | median)
  tsw=$(printf '%s\n' "${trial_synced_wait[@]}" | median)
  tw=$(printf '%s\n' "${trial_windows[@]}" | median)
  tww=$(printf '%s\n' "${trial_windows_wait[@]}" | median)
  ratio() { echo "$1 / $2" | bc -l; }
  echo "$n records ($(( n * 400 / 1000000 )) MB in, $(( n * 1000 / 1000000 )) MB out), medians of $runs runs:"
  printf '  %-27s %7.3f s\n' "I/O floor (dd 64 KiB)" "$f"
  printf '  %-27s %7.3f s\n' "synced floor (conv=fsync)" "$s"
  printf '  %-27s %7.3f s  %5.2fx floor  (%s; records copied, not converted)\n' "copy floor" "$c" \
    "$(ratio "$c" "$f")" "$("$build/copy_floor" --block-sizes)"
  printf '  %-27s %7.3f s  %5.2fx synced floor  %5.2fx windows written back  peak %6d KiB\n' "to /dev/null" "$d" \
    "$(ratio "$d" "$s")" "$(ratio "$d" "$tw")" "$mem_devnull"
  printf '  %-27s %7.3f s  %5.2fx synced floor  %5.2fx windows written back  peak %6d KiB\n' "to a pipe" "$p" \
    "$(ratio "$p" "$s")" "$(ratio "$p" "$tw")" "$mem_pipe"
  printf '  %-27s %7.3f s  %5.2fx synced floor  %5.2fx windows written back  peak %6d KiB\n' "to an 80x25 pty" "$y" \
    "$(ratio "$y" "$s")" "$(ratio "$y" "$tw")" "$mem_pty"
  printf '  %-27s %7.3f s  %5.2fx floor\n' "--no-sync, to /dev/null" "$fd" "$(ratio "$fd" "$f")"
  printf '  %-27s %7.3f s  %5.2fx floor\n' "--no-sync, to an 80x25 pty" "$fy" "$(ratio "$fy" "$f")"
  printf '  %-27s %7.3f s  %5.2fx the run to /dev/null\n' "its final sync's wait" "$sw" "$(ratio "$sw" "$d")"
  printf '  %-27s %7.3f s  final sync %.3f s  (%d MiB of ones, no reading)\n' "disk: write, then sync" "$ts" "$tsw" "$mib"
  printf '  %-27s %7.3f s  final sync %.3f s  %5.2fx write, then sync\n' "disk: windows written back" "$tw" \
    "$tww" "$(ratio "$tw" "$ts")"
  rm -f "$dir/source"
}

[ "${BENCH_ONLY:-}" = lister ] || run_size "$records"
if [ "${BENCH_ONLY:-}" != lister ] && [ "${BENCH_LARGE:-0}" = 1 ]; then
  free_kb=$(df -Pk "$dir" | awk 'NR==2 {print $4}')
  if (( free_kb > 15 * 1024 * 1024 )); then
    runs=1 run_size 10000000
  else
    echo "10,000,000 records skipped: fewer than 15 GiB free in $dir"
  fi
fi

# --- kestovan-list ---
# Each listing of the converted file of RECORDS users, to /dev/null, beside the
# conversion of its source in the same sitting (synced as a run does it, with
# --no-sync, and with /dev/null as its destination, which writes nothing and is
# the strictest yardstick), run by run in turn: medians of RUNS, the peak memory
# of each, the ratios to the conversion with --no-sync and to the one onto
# /dev/null, and each mode's target for the latter (peak memory: under 64 MiB).
list_bench() {
  local n=$1 users="$dir/listed.dat"
  "$build/make_users" "$n" "$dir/source"
  "$build/kestovan" --no-sync "$dir/source" "$users" < "$keys" > /dev/null
  local modes=("table" "csv" "json" "check" "compare" "stats" "stats-pcboard")
  declare -A targets=([table]=1.0 [csv]=1.0 [json]=1.0 [check]=0.5 [compare]=1.0 [stats]=0.5 [stats-pcboard]=0.5)
  declare -A times=() peaks=()
  local synced=() unsynced=() nowhere=()
  for ((i = 0; i < runs; i++)); do
    settle
    read -r t _ < <(wall_and_peak sh -c "'$build/kestovan' '$dir/source' '$dir/out' < '$keys'")
    synced+=("$t"); settle
    read -r t _ < <(wall_and_peak sh -c "'$build/kestovan' --no-sync '$dir/source' '$dir/out' < '$keys'")
    unsynced+=("$t"); settle
    read -r t _ < <(wall_and_peak "$build/kestovan" --yes --overwrite "$dir/source" /dev/null)
    nowhere+=("$t")
    for mode in "${modes[@]}"; do
      case $mode in
        table) args=("$users") ;;
        csv | json) args=("--format=$mode" "$users") ;;
        check) args=("--check" "$users") ;;
        compare) args=("--compare" "$dir/source" "$users") ;;
        stats) args=("--stats" "$users") ;;
        stats-pcboard) args=("--stats" "$dir/source") ;;
      esac
      read -r t m < <(wall_and_peak "$build/kestovan-list" "${args[@]}")
      times[$mode]+="$t "; (( m > ${peaks[$mode]:-0} )) && peaks[$mode]=$m
    done
  done
  local s u z
  s=$(printf '%s\n' "${synced[@]}" | median)
  u=$(printf '%s\n' "${unsynced[@]}" | median)
  z=$(printf '%s\n' "${nowhere[@]}" | median)
  echo "kestovan-list on the $n converted users ($(( n * 1000 / 1000000 )) MB), to /dev/null, medians of $runs runs:"
  printf '  %-22s %7.3f s\n' "conversion" "$s"
  printf '  %-22s %7.3f s\n' "conversion --no-sync" "$u"
  printf '  %-22s %7.3f s\n' "conversion to /dev/null" "$z"
  for mode in "${modes[@]}"; do
    local t r
    t=$(printf '%s\n' ${times[$mode]} | median)
    r=$(echo "$t / $z" | bc -l)
    printf '  %-22s %7.3f s  %5.2fx conversion --no-sync  %5.2fx onto /dev/null (target %.1fx%s)  peak %6d KiB%s\n' \
      "$mode" "$t" "$(echo "$t / $u" | bc -l)" "$r" "${targets[$mode]}" \
      "$( (( $(echo "$r <= ${targets[$mode]}" | bc) )) && echo ", met" || echo ", missed")" "${peaks[$mode]}" \
      "$( (( ${peaks[$mode]} < 65536 )) || echo "  over 64 MiB")"
  done
  rm -f "$dir/source" "$users"
}

list_bench "$records"
