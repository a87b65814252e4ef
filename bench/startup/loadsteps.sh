#!/usr/bin/env bash
# What loading a package of 2,000 object types costs a start-up, timed from
# inside fresh processes, beside reading that package whole into fresh
# memory. Each round runs, headless and in a rotating order, the start-up's
# load (larkspire_loadonce: the executable's steps in its order, the window
# made between them untimed) of the objects package and of the empty game,
# each with and without -noaudio, and readfile -t on the objects package.
# Prints each load's median steps, then over the rounds, with a 95% interval
# of the median, the load against the read: whole (every start-up also
# registers the built-ins and detects gamepads in its header step, whatever
# the package) and the package's own part (objects - empty, same round).
#   bench/startup/loadsteps.sh [ROUNDS]
# BUILD names the build folder (default build-rel, a Release build). BASE
# names a second build whose loads join the same rounds ("base-" runs). CC
# compiles readfile.c and rounds.c (default cc).
set -euo pipefail
rounds="${1:-41}"
base="${BASE:-}"
source "$(dirname "$0")/rounds-setup.sh"
for kind in objects empty; do
    project="$work/objects.project"
    [[ "$kind" == empty ]] && project="$here/empty.project"
    "$build/tools/packwriter/larkspire-pack" "$project" "$work/$kind.win" >/dev/null
done

arguments=(read "$work/readfile" -t "$work/objects.win")
loads=()
for prefix in "" ${base:+base-}; do
    once="$build/bench/larkspire_loadonce"
    [[ -n "$prefix" ]] && once="$base/bench/larkspire_loadonce"
    for kind in objects empty; do
        arguments+=(-- "$prefix$kind" "$once" "$work/$kind.win" -- "$prefix$kind-noaudio" "$once" "$work/$kind.win" -noaudio)
        loads+=("$prefix$kind" "$prefix$kind-noaudio")
    done
done
"$work/rounds" "$rounds" "${arguments[@]}" >"$work/runs"
perRound=$((1 + ${#loads[@]}))
# A run's line: name, wall, CPU, faults, then what it printed itself: for a
# load: read header chunks prepare lists load faults window pages.
# The median and quartiles, by one rule, of a column of numbers.
quartiles() {
    sort -g | awk '
        function at(p,  x, k) { x = 1 + p * (NR - 1); k = int(x); return v[k] + (x - k) * (v[k + 1] - v[k]) }
        { v[NR] = $1 } END { v[NR + 1] = v[NR]; printf "%.2f %.2f %.2f\n", at(0.5), at(0.25), at(0.75) }'
}
printf '%-22s %7s %7s %7s %7s %7s %7s %7s %7s\n' "median ms" read header chunks prepare lists load q1 q3
for name in "${loads[@]}"; do
    printf '%-22s' "$name"
    for column in 5 6 7 8 9; do
        read -r m _ _ < <(awk -v n="$name" -v c="$column" '$1 == n {print $c}' "$work/runs" | quartiles)
        printf ' %7.2f' "$m"
    done
    read -r m q1 q3 < <(awk -v n="$name" '$1 == n {print $10}' "$work/runs" | quartiles)
    printf ' %7.2f %7.2f %7.2f\n' "$m" "$q1" "$q3"
done
read -r m q1 q3 < <(awk '$1 == "read" {print $5}' "$work/runs" | quartiles)
printf '%-22s %7.2f ms (q1 %.2f, q3 %.2f; readfile -t)\n' read "$m" "$q1" "$q3"

# The runs of a round are consecutive lines: a load is set against the
# read of its own round, so the machine's slow phases cancel. Prints the
# median of the rounds' ratios and its 95% interval by the sign test.
ratio() {
    local label="$1" a="$2" b="$3"
    awk -v a="$a" -v b="$b" -v per="$perRound" '
        { r = int((NR - 1) / per); if ($1 == a) x[r] = $10; if (b != "" && $1 == b) y[r] = $10; if ($1 == "read") z[r] = $5 }
        END { for (r in z) if ((r in x) && (b == "" || (r in y)) && z[r] > 0) print (x[r] - (b == "" ? 0 : y[r])) / z[r] }' \
        "$work/runs" | sort -g | awk -v label="$label" '
        { v[NR] = $1 }
        END {
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            k = int((NR + 1) / 2 - 0.98 * sqrt(NR)); if (k < 1) k = 1
            printf "%-36s %.2f (%.2f..%.2f)\n", label, m, v[k], v[NR + 1 - k]
        }'
}
printf '\n%-36s %s\n' "per round, median (95% interval)" "load / read"
ratio "whole load" objects ""
ratio "whole load, -noaudio" objects-noaudio ""
ratio "the package's part" objects empty
ratio "the package's part, -noaudio" objects-noaudio empty-noaudio
if [[ -n "$base" ]]; then
    ratio "base: whole load" base-objects ""
    ratio "base: whole load, -noaudio" base-objects-noaudio ""
    ratio "base: the package's part" base-objects base-empty
    ratio "base: the package's part, -noaudio" base-objects-noaudio base-empty-noaudio
fi
printf '%d rounds; objects package %d bytes; load average %s\n' "$rounds" "$(stat -c %s "$work/objects.win")" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
