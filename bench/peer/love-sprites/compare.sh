#!/usr/bin/env bash
# Runs the sprite game and its peer alternately, headless at 640x480 on the
# same software renderer, and prints the median frames per second of each
# and their ratio for every count.
#   bench/peer/love-sprites/compare.sh [ROUNDS] [FRAMES] [COUNT...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
rounds="${1:-5}"
frames="${2:-600}"
shift $(( $# > 2 ? 2 : $# ))
counts=("$@")
((${#counts[@]})) || counts=(0 2000 10000)
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

printf '%8s %12s %12s %8s\n' count larkspire love ratio
for n in "${counts[@]}"; do
    ours=() peer=()
    for ((r = 0; r < rounds; ++r)); do
        ours+=("$("$here/../../sprites/sprites.sh" "$n" "$frames")")
        peer+=("$(love "$here" "$n" "$frames" 2>/dev/null | grep -m1 '^fps ' | cut -d' ' -f2)")
    done
    a="$(printf '%s\n' "${ours[@]}" | median)"
    b="$(printf '%s\n' "${peer[@]}" | median)"
    printf '%8s %12.1f %12.1f %8.2f\n' "$n" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN {print a / b}')"
done
