#!/usr/bin/env bash
# The write path against its own floors and its promise.
#   bench/write_path_trial.sh append [RECORDS] [RUNS]
#     An Append of 12 users onto RECORDS old ones (default 1000000) against `cp`
#     of the old file and `sync -d` of the copy: an Append writes the whole new
#     file beside the old one, so copying it is its floor. Each sitting starts
#     synced. BENCH_DIR picks the file system (default: a folder under /tmp; give
#     a tmpfs folder such as /dev/shm for the memory's pace).
#   bench/write_path_trial.sh kills [KILLS]
#     KILLS (default 50) SIGKILLs at random moments of an Append and of an
#     Overwrite of 200000 users onto 3: after each, the destination must be the
#     old file or the new one, byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" >/dev/null
dir=$(mktemp -d "${BENCH_DIR:-/tmp}/kestovan-trial-XXXXXX")
trap 'rm -rf "$dir"' EXIT
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() { /usr/bin/time -f '%e' "$@" 2>&1 >/dev/null | tail -1; }

append_trial() {
  local records=${1:-1000000} runs=${2:-5}
  "$build/make_users" "$records" "$dir/old-source"
  "$build/kestovan" --yes --no-sync "$dir/old-source" "$dir/old" >/dev/null
  "$build/make_users" 12 "$dir/new-source"
  local appends=() copies=()
  for ((i = 0; i < runs; i++)); do
    cp "$dir/old" "$dir/USERS.DAT"; sync
    appends+=("$(seconds "$build/kestovan" --yes --append "$dir/new-source" "$dir/USERS.DAT")")
    rm -f "$dir/copy"; sync
    copies+=("$(seconds sh -c "cp '$dir/old' '$dir/copy' && sync -d '$dir/copy'")")
    rm -f "$dir/copy" "$dir/USERS.DAT"
  done
  local a c
  a=$(printf '%s\n' "${appends[@]}" | median)
  c=$(printf '%s\n' "${copies[@]}" | median)
  echo "append of 12 users onto $records: ${a} s; cp and sync -d of the old file: ${c} s" \
       "(medians of $runs; ratio $(awk -v a="$a" -v c="$c" 'BEGIN { printf "%.2f", (c > 0 ? a / c : 0) }'))"
}

# One killed run: starts it, kills it after a random pause, checks the destination.
kill_once() {
  local way=$1 old=$2 new=$3 pause
  cp "$dir/old" "$dir/USERS.DAT"
  pause=$(awk -v seed="$RANDOM" -v whole="$run_seconds" 'BEGIN { srand(seed); printf "%.3f", rand() * whole * 1.1 }')
  "$build/kestovan" --yes "$way" "$dir/users" "$dir/USERS.DAT" > "$dir/log" 2>&1 &
  local pid=$!
  sleep "$pause"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if cmp -s "$dir/USERS.DAT" "$old"; then echo old; return; fi
  if cmp -s "$dir/USERS.DAT" "$new"; then echo new; return; fi
  echo "MIXED ($way after ${pause} s: $(stat -c %s "$dir/USERS.DAT") bytes)"
}

kill_trial() {
  local kills=${1:-50}
  "$build/make_users" 3 "$dir/old-source"
  "$build/kestovan" --yes --no-sync "$dir/old-source" "$dir/old" >/dev/null
  "$build/make_users" 200000 "$dir/users"
  "$build/kestovan" --yes --no-sync "$dir/users" "$dir/overwritten" >/dev/null
  cat "$dir/old" "$dir/overwritten" > "$dir/appended"
  # The kills fall anywhere in a whole run, the last tenth after it.
  cp "$dir/old" "$dir/USERS.DAT"
  run_seconds=$(seconds "$build/kestovan" --yes --append "$dir/users" "$dir/USERS.DAT")
  local way outcome mixed=0
  for way in --append --overwrite; do
    local olds=0 news=0
    local new="$dir/overwritten"
    [ "$way" = --append ] && new="$dir/appended"
    for ((i = 0; i < kills; i++)); do
      outcome=$(kill_once "$way" "$dir/old" "$new")
      case $outcome in
        old) olds=$((olds + 1)) ;;
        new) news=$((news + 1)) ;;
        *) echo "  $outcome"; mixed=$((mixed + 1)) ;;
      esac
      find "$dir" -maxdepth 1 -name '.USERS.DAT.kestovan-*' -delete
    done
    echo "$way: $kills kills, the old file $olds times, the new one $news times"
  done
  [ "$mixed" -eq 0 ]
}

case ${1:-} in
  append) shift; append_trial "$@" ;;
  kills) shift; kill_trial "$@" ;;
  *) echo "usage: bench/write_path_trial.sh append [RECORDS] [RUNS] | kills [KILLS]" >&2; exit 2 ;;
esac
