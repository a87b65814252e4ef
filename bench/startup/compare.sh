#!/usr/bin/env bash
# Start-up to exit of an empty game beside the peer runtime quitting in its
# load callback, headless, alternating the two; prints the median wall time
# of each, their ratio, and the median CPU time (user + system) of each.
#   bench/startup/compare.sh [ROUNDS]
# BUILD names the build folder (default build-rel, a Release build).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
build="${BUILD:-$root/build-rel}"
rounds="${1:-21}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/tools/packwriter/larkspire-pack" "$here/empty.project" "$work/data.win"
export HOME="$work" XDG_DATA_HOME="$work/share" SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null
ours=("$build/larkspire" -game "$work/data.win")
peer=(love "$here/../peer/love-empty")
"${ours[@]}" >/dev/null 2>&1 || { echo "the empty game did not run" >&2; exit 1; }
# One run: wall and CPU (user + system) milliseconds of the command.
run() {
    local t0 t1
    t0=$(date +%s%N)
    /usr/bin/time -f '%U %S' -o "$work/time" "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    awk -v w=$(( (t1 - t0) / 1000 )) '{printf "%.1f %.1f\n", w / 1000, ($1 + $2) * 1000}' "$work/time"
}
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
: >"$work/ours" >"$work/peer"
for ((r = 0; r < rounds; ++r)); do
    run "${ours[@]}" >>"$work/ours"
    run "${peer[@]}" >>"$work/peer"
done
a=$(cut -d' ' -f1 "$work/ours" | median) b=$(cut -d' ' -f1 "$work/peer" | median)
ca=$(cut -d' ' -f2 "$work/ours" | median) cb=$(cut -d' ' -f2 "$work/peer" | median)
printf '%-10s %10s %10s\n' "" "wall ms" "cpu ms"
printf '%-10s %10.1f %10.1f\n' larkspire "$a" "$ca" love "$b" "$cb"
printf '%-10s %10.2f %10.2f\n' ratio "$(awk -v a="$a" -v b="$b" 'BEGIN {print a / b}')" \
    "$(awk -v a="$ca" -v b="$cb" 'BEGIN {print a / b}')"
