# Sourced by the scripts that time fresh processes in rounds: sets here,
# build and work (removed at exit), writes the objects project, builds the
# two small helpers (readfile, rounds) and sets a headless environment.
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../build-rel}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
awk -f "$here/objects.awk" >"$work/objects.project"
cc="${CC:-cc}"
"$cc" -O2 -o "$work/readfile" "$here/readfile.c"
"$cc" -O2 -o "$work/rounds" "$here/rounds.c"
export HOME="$work" XDG_DATA_HOME="$work/share" SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null
# The software renderer's own drawing threads, which a real device does not
# start, scatter the page faults of every run by hundreds.
export LP_NUM_THREADS="${LP_NUM_THREADS:-0}"
