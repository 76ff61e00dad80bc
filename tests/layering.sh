#!/usr/bin/env bash
# Fails when a layer includes a header of a layer above it (or of a sibling subsystem at its level):
# engine < script < core < resources, net < scene < ui < uigraphics < media < boot.
set -uo pipefail
cd "${1:-$(dirname "$0")/..}"
declare -A rank=([engine]=0 [script]=1 [core]=2 [resources]=3 [net]=3 [scene]=4 [ui]=5 [uigraphics]=6 [media]=7 [boot]=8)
bad=0
for dir in "${!rank[@]}"; do
  [ -d "$dir" ] || continue
  while IFS= read -r -d '' file; do
    while IFS= read -r inc; do
      r=${rank[$inc]:-}
      [ -n "$r" ] || continue
      if [ "$r" -gt "${rank[$dir]}" ] || { [ "$r" -eq "${rank[$dir]}" ] && [ "$inc" != "$dir" ]; }; then
        echo "$file includes $inc/"
        bad=1
      fi
    done < <(grep -oE '^#include "[a-z]+/' "$file" | sed 's/#include "//; s#/$##' | sort -u)
  done < <(find "$dir" \( -name '*.h' -o -name '*.cpp' \) -print0)
done
exit $bad
