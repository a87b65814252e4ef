#!/usr/bin/env bash
# What loading a package of 2,000 object types costs a real start-up, where
# the load runs once, in a fresh process, beside the audio device opening.
# Each round runs, headless and in a rotating order:
#   empty     start-up to exit of the empty game
#   objects   the same for a game of 2,000 object types that ends as the empty one
#   read      a process that only reads the objects package whole into fresh memory
#   bare      the same process exiting without reading
# and both games again with -noaudio. Prints each one's median wall time with
# its quartiles, CPU time (user + system, all threads) and page faults; then,
# over the rounds' paired differences in wall time, CPU time and faults, the
# load (objects - empty) and the read (read - bare) with their quartiles and
# a 95% interval, their ratio, and the rounds the noise needs for each
# difference to stand clear of zero and to be known within 10%.
#   bench/startup/loadcost.sh [ROUNDS]
# With valgrind installed it also counts, once, the instructions of both
# games with -noaudio (the audio mixer's thread runs by the clock, so with
# audio the count wanders); INSTRUCTIONS=0 leaves that out.
# BUILD names the build folder (default build-rel, a Release build). BASE
# names a second build whose two games join the same rounds ("base-" runs),
# so the two builds' loads are compared under the same noise. CC compiles
# the two small helpers, readfile.c and rounds.c (default cc).
set -euo pipefail
base="${BASE:-}"
rounds="${1:-41}"
source "$(dirname "$0")/rounds-setup.sh"
names=() commands=()
# The four game runs of one build, each package written by that build's writer.
games() {
    local prefix="$1" dir="$2" game
    game="$dir/larkspire"
    for project in "$here/empty.project" "$work/objects.project"; do
        local kind
        kind="$(basename "$project" .project)"
        "$dir/tools/packwriter/larkspire-pack" "$project" "$work/$prefix$kind.win" >/dev/null
        names+=("$prefix$kind" "$prefix$kind-noaudio")
        commands+=("$game -game $work/$prefix$kind.win" "$game -game $work/$prefix$kind.win -noaudio")
    done
}
games "" "$build"
names+=(read bare)
commands+=("$work/readfile $work/objects.win" "$work/readfile")
[[ -z "$base" ]] || games base- "$base"
arguments=()
for ((i = 0; i < ${#names[@]}; ++i)); do
    # shellcheck disable=SC2206 # the paths have no blanks in them
    arguments+=("${names[i]}" ${commands[i]} --)
done
"$work/rounds" "$rounds" "${arguments[@]}" >"$work/runs"
# One file a command, a line a round: wall ms, CPU ms, faults.
for name in "${names[@]}"; do
    awk -v n="$name" '$1 == n {print $2, $3, $4}' "$work/runs" >"$work/$name"
done

# Quartiles, by the same rule as the median, of one column of numbers.
quartiles() {
    sort -g | awk '
        function at(p,  x, k) { x = 1 + p * (NR - 1); k = int(x); return v[k] + (x - k) * (v[k + 1] - v[k]) }
        { v[NR] = $1 } END { v[NR + 1] = v[NR]; printf "%.2f %.2f %.2f\n", at(0.25), at(0.5), at(0.75) }'
}
printf '%-22s %8s %8s %8s %8s %8s\n' "" "wall ms" "q1" "q3" "cpu ms" "faults"
for name in "${names[@]}"; do
    read -r q1 m q3 < <(cut -d' ' -f1 "$work/$name" | quartiles)
    read -r _ c _ < <(cut -d' ' -f2 "$work/$name" | quartiles)
    read -r _ f _ < <(cut -d' ' -f3 "$work/$name" | quartiles)
    printf '%-22s %8.2f %8.2f %8.2f %8.1f %8.0f\n' "$name" "$m" "$q1" "$q3" "$c" "$f"
done

# Differences within each round, so the machine's slow phases cancel, of
# one column (1 wall, 2 CPU, 3 faults). Prints: median q1 q3 low high (a 95%
# interval of the median by the sign test) and the rounds needed for that
# interval to leave zero and to narrow to 10% of the median, from the spread
# between the quartiles.
difference() {
    paste -d' ' "$work/$1" "$work/$2" | awk -v c="$3" '{print $c - $(c + 3)}' | sort -g | awk '
        function at(p,  x, k) { x = 1 + p * (NR - 1); k = int(x); return v[k] + (x - k) * (v[k + 1] - v[k]) }
        { v[NR] = $1 }
        END {
            v[NR + 1] = v[NR]
            m = at(0.5); q1 = at(0.25); q3 = at(0.75)
            k = int((NR + 1) / 2 - 0.98 * sqrt(NR)); if (k < 1) k = 1
            # the median of n rounds errs by about 1.25 sigma / sqrt(n)
            s = 1.96 * 1.2533 * (q3 - q1) / 1.349
            zero = (m == 0) ? "never" : int((s / m) ^ 2) + 1
            tenth = (m == 0) ? "never" : int((s / (0.1 * m)) ^ 2) + 1
            printf "%.3f %.3f %.3f %.3f %.3f %s %s\n", m, q1, q3, v[k], v[NR + 1 - k], zero, tenth
        }'
}
# The ratio of two differences, and its range from their intervals (open
# when the divisor's interval reaches zero).
ratio() {
    awk -v m="$1" -v lo="$2" -v hi="$3" -v rm="$4" -v rlo="$5" -v rhi="$6" 'BEGIN {
        if (rm <= 0) { print "none: the read did not stand out"; exit }
        printf "%.2f (%.2f..%s)\n", m / rm, lo / rhi, (rlo > 0) ? sprintf("%.2f", hi / rlo) : "open"
    }'
}
pairs=("load objects empty" "load-noaudio objects-noaudio empty-noaudio" "read read bare")
loads=(load load-noaudio)
if [[ -n "$base" ]]; then
    pairs+=("base-load base-objects base-empty" "base-load-noaudio base-objects-noaudio base-empty-noaudio"
        "objects-vs-base objects base-objects" "noaudio-vs-base objects-noaudio base-objects-noaudio")
    loads+=(base-load base-load-noaudio)
fi
printf '\n%-26s %8s %8s %8s %19s %8s %8s\n' "difference" "median" "q1" "q3" "95% interval" "to zero" "to 10%"
units=("" "wall ms" "cpu ms" "faults")
for column in 1 2 3; do
    for pair in "${pairs[@]}"; do
        read -r label a b <<<"$pair"
        read -r m q1 q3 lo hi zero tenth < <(difference "$a" "$b" "$column")
        printf '%-26s %8.2f %8.2f %8.2f %9.2f..%-8.2f %8s %8s\n' "$label ${units[column]}" "$m" "$q1" "$q3" \
            "$lo" "$hi" "$zero" "$tenth"
        declare "m_${label//-/_}=$m" "lo_${label//-/_}=$lo" "hi_${label//-/_}=$hi"
    done
    for load in "${loads[@]}"; do
        l="${load//-/_}"
        m="m_$l" lo="lo_$l" hi="hi_$l"
        # shellcheck disable=SC2154 # the read's figures are declared in the loop above
        printf '%-26s %s\n' "  $load / read" "$(ratio "${!m}" "${!lo}" "${!hi}" "$m_read" "$lo_read" "$hi_read")"
    done
done
# Instructions of one run, all threads.
instructions() {
    # shellcheck disable=SC2086 # the command is words without blanks in them
    valgrind --tool=callgrind --callgrind-out-file=/dev/null $1 2>&1 >/dev/null |
        awk '/refs:/ {gsub(",", "", $NF); print $NF}'
}
if [[ "${INSTRUCTIONS:-1}" != 0 ]] && command -v valgrind >/dev/null; then
    printf '\n%-26s %12s %12s %12s\n' "instructions" "objects" "empty" "load"
    for prefix in "" ${base:+base-}; do
        for ((i = 0; i < ${#names[@]}; ++i)); do
            [[ "${names[i]}" == "${prefix}objects-noaudio" ]] && o=$(instructions "${commands[i]}")
            [[ "${names[i]}" == "${prefix}empty-noaudio" ]] && e=$(instructions "${commands[i]}")
        done
        printf '%-26s %12d %12d %12d\n' "${prefix}noaudio" "$o" "$e" $((o - e))
    done
fi
printf '%d rounds; objects package %d bytes; load average %s\n' "$rounds" "$(stat -c %s "$work/objects.win")" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
