#!/usr/bin/env bash
# Checks that every source folder includes only headers of its own folder and of the folders it
# may use (the layer table below, as README.md draws it), so that no dependency points up. A
# program's main file may also use the front end. Prints every include that breaks the rule and
# fails when there is one.
#
# Usage: scripts/check-layers.sh [source directory, default: the project root]
set -uo pipefail
cd "${1:-$(dirname "$0")/..}"

# folder: the folders its sources may include from (besides its own).
declare -A uses=(
  [platform]=""
  [input]="platform"
  [output]="platform"
  [storage]=""
  [kernels]="platform"
  [score]=""
  [run]="input platform"
  [engine]="storage kernels run platform"
  [level]="run input output platform"
  [frontend]="run input output score platform"
  [app]="engine storage kernels run input output platform"
  [python]="app frontend engine storage kernels run input output score platform"
  [mpi]="app frontend engine storage kernels run input output score platform"
)
# Program entry points: they also use what their program is built from.
declare -A programUses=(
  [app/main.cpp]="frontend"
  [level/LevelFactorizerMain.cpp]="frontend"
  [score/FactorizationScoreMain.cpp]="run input output platform"
)

numViolations=0
for folder in "${!uses[@]}"; do
  while IFS= read -r -d '' file; do
    allowed=" $folder ${uses[$folder]} ${programUses[$file]:-} "
    while IFS= read -r included; do
      top=${included%%/*}
      if [[ $allowed != *" $top "* ]]; then
        echo "$file includes $included: $folder/ may use only:${uses[$folder]:- nothing}${programUses[$file]:+ (and ${programUses[$file]})}"
        numViolations=$((numViolations + 1))
      fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  done < <(find "$folder" \( -name '*.h' -o -name '*.cpp' \) -print0)
done
if [ "$numViolations" -gt 0 ]; then
  echo "$numViolations includes point up or sideways"
  exit 1
fi
echo "every include points down"
