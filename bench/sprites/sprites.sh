#!/usr/bin/env bash
# Runs the sprite game headless and prints its frames per second.
#   bench/sprites/sprites.sh COUNT [FRAMES]    (COUNT 0: the empty room)
# BUILD names the build folder (default build-rel, a Release build).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
build="${BUILD:-$root/build-rel}"
count="${1:?usage: sprites.sh COUNT [FRAMES]}"
frames="${2:-600}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sed -e "s/@COUNT@/$count/g" -e "s/@FRAMES@/$frames/g" "$here/sprites.project.in" > "$work/sprites.project"
"$build/tools/packwriter/larkspire-pack" "$work/sprites.project" "$work/data.win"
cd "$work"
HOME="$work" XDG_DATA_HOME="$work" SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" \
    SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null "$build/larkspire" -game "$work/data.win" 2>/dev/null |
    grep -m1 '^fps ' | cut -d' ' -f2
