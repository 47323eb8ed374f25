#!/bin/bash
# The folders of setup/ are floors: a file includes from its own folder and from those below it,
# never from one above or beside it, and nothing of the windows or the CLI.
set -u
setup=${1:?usage: check_layers.sh SETUP_DIR}
# Floor by folder; two folders on one floor may not include each other.
declare -A floor=([base]=0 [link]=1 [schema]=2 [accounts]=3 [look]=4 [change]=5 [status]=5 [flow]=6)
status=0
for dir in "$setup"/*/; do
  folder=$(basename "$dir")
  if [[ -z ${floor[$folder]+x} ]]; then
    echo "setup/$folder: a folder no floor is given for" >&2
    status=1
    continue
  fi
  while IFS=: read -r file line text; do
    included=$(sed -E 's/^#include "([^"]+)".*/\1/' <<<"$text")
    target=${included%%/*}
    if [[ $included != */* ]]; then
      echo "${file#"$setup"/}:$line: $included is not named by its folder" >&2
      status=1
    elif [[ -z ${floor[$target]+x} ]]; then
      echo "${file#"$setup"/}:$line: $included is not in setup/" >&2
      status=1
    elif [[ $target != "$folder" && ${floor[$target]} -ge ${floor[$folder]} ]]; then
      echo "${file#"$setup"/}:$line: $folder includes $included, which is not below it" >&2
      status=1
    fi
  done < <(grep -Hn '^#include "' "$dir"*.h "$dir"*.cpp 2>/dev/null)
done
if grep -rn '^#include <Q' "$setup" >&2; then
  echo "setup/ includes Qt" >&2
  status=1
fi
if find "$setup" -maxdepth 1 -name '*.h' -o -maxdepth 1 -name '*.cpp' | grep -q .; then
  echo "setup/ holds files outside its folders" >&2
  status=1
fi
exit $status
