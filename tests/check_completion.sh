#!/usr/bin/env bash
# The bash completion of fenkard-setup-cli, driven the way bash drives it: the words of a command
# line in COMP_WORDS (split at "=" as bash splits them), then the completion function.
#   check_completion.sh COMPLETION_FILE
set -uo pipefail

file=${1:?usage: check_completion.sh COMPLETION_FILE}
library=/usr/share/bash-completion/bash_completion
[ -r "$library" ] || { echo "check_completion: $library is missing (package bash-completion)" >&2; exit 1; }
# shellcheck source=/dev/null
. "$library"
# shellcheck source=/dev/null
. "$file"
# Outside a real completion compopt refuses; here it notes the one option the completion sets.
nospace=0
compopt() { [[ " $* " == *' -o nospace '* ]] && nospace=1; return 0; }

work=$(mktemp -d /tmp/fenkard-completion.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/dir"
touch "$work/server.sock" "$work/notes.txt" "$work/my.cnf"

# Prints the candidates for the command line LINE (the cursor at its end), one a line, sorted, and
# "(no space)" when no space is to follow.
candidates() {
  local line="fenkard-setup-cli $1" split=${1//=/ = }
  COMP_LINE=$line
  COMP_POINT=${#line}
  read -ra COMP_WORDS <<<"fenkard-setup-cli $split"
  [[ $split == *' ' || -z $split ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  nospace=0
  _fenkard_setup_cli fenkard-setup-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  {
    if [ ${#COMPREPLY[@]} -gt 0 ]; then printf '%s\n' "${COMPREPLY[@]}"; fi
    # An option that takes a value gets no space after its "=".
    if [ "$nospace" = 1 ]; then echo '(no space)'; fi
  } | sort
}

failures=0 checks=0
# expect LINE CANDIDATES...: exactly these candidates ("" for none)
expect() {
  local line=$1 want got
  shift
  want=$(if [ $# -gt 0 ] && [ -n "$1" ]; then printf '%s\n' "$@" | sort; fi)
  got=$(candidates "$line")
  checks=$((checks + 1))
  if [ "$got" != "$want" ]; then
    failures=$((failures + 1))
    printf 'FAIL: "%s"\n  expected: %s\n  got:      %s\n' "$line" "${want//$'\n'/ }" "${got//$'\n'/ }" >&2
  fi
}
# expect_some LINE CANDIDATE...: these among the candidates
expect_some() {
  local line=$1 got candidate
  shift
  got=$(candidates "$line")
  checks=$((checks + 1))
  for candidate in "$@"; do
    if ! grep -qxF -- "$candidate" <<<"$got"; then
      failures=$((failures + 1))
      printf 'FAIL: "%s": %s is not among: %s\n' "$line" "$candidate" "${got//$'\n'/ }" >&2
      return
    fi
  done
}

commands=(create drop sql status grant-login revoke-login)
me=$(id -un)

expect '' "${commands[@]}"
expect 'gr' grant-login
expect 're' revoke-login
expect 's' sql status
expect 'create ' ''
expect 'create --f' --force
expect 'status --j' --json
expect '--no' --no-defaults
expect '--defaults-' --defaults-file= --defaults-extra-file= '(no space)'
expect '--sock' --socket= '(no space)'
expect_some '-' -h -f -S -P -u -p --help --version --force --json --no-defaults --host= --port= --user= --password
# Values of options, after "=" and as the next word; they do not count as the command.
expect "--socket=$work/s" "$work/server.sock"
expect "-S $work/" "$work/dir" "$work/server.sock"
expect "--defaults-file=$work/m" "$work/my.cnf"
expect "--defaults-extra-file $work/n" "$work/notes.txt"
expect '--port ' ''
expect '-P 3306 st' status
expect "-S $work/server.sock dr" drop
expect_some '--user=' "$me"
expect_some '-u ' "$me"
# The login commands take a user of this system, once.
expect_some 'grant-login ' "$me"
expect_some "grant-login $me" "$me"
expect_some "revoke-login $me" "$me"
expect "grant-login $me " ''
expect "-u $me revoke-login $me " ''

echo "check_completion: $((checks - failures)) passed, $failures failed"
[ "$failures" = 0 ]
