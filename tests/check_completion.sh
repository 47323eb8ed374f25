#!/usr/bin/env bash
# The bash completion of fenkard-setup-cli, driven the way bash drives it: the words of a command
# line in COMP_WORDS (split at "=" as bash splits them), then the completion function. What it
# should offer is read from the program's --help.
#   check_completion.sh COMPLETION_FILE PROGRAM
set -uo pipefail

file=${1:?usage: check_completion.sh COMPLETION_FILE PROGRAM}
cli=${2:?usage: check_completion.sh COMPLETION_FILE PROGRAM}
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
# expect_some LINE CANDIDATE...: these among the candidates; expect_none: none of them
expect_some() { among 'is not among' "$@"; }
expect_none() { among 'is among' "$@"; }
among() {
  local fault=$1 line=$2 got candidate present
  shift 2
  got=$(candidates "$line")
  checks=$((checks + 1))
  for candidate in "$@"; do
    present='is among'
    grep -qxF -- "$candidate" <<<"$got" || present='is not among'
    if [ "$present" = "$fault" ]; then
      failures=$((failures + 1))
      printf 'FAIL: "%s": %s %s: %s\n' "$line" "$candidate" "$fault" "${got//$'\n'/ }" >&2
      return
    fi
  done
}

# What the help says. Commands: "  NAME [-x] [--own] ARGUMENTS  description" under "Parancsok";
# options: "  -x, --name=VALUE  description" or "      --name  description" under a title that
# says who takes them.
help=$("$cli" --help) || { echo "check_completion: $cli --help failed" >&2; exit 1; }
declare -A synopsis=()
commands=() own=() connection=() first=() anywhere=()
groups=() # each own option's words, "-f --force"

section=''
while IFS= read -r line; do
  case $line in
    Parancsok*) section=commands ;;
    'A parancsok saját'*) section=own ;;
    Kapcsolódás*) section=connection ;;
    Opciófájlok*) section=first ;;
    Egyebek*) section=anywhere ;;
    '') section='' ;;
    '  '[a-z]*)
      if [ "$section" = commands ]; then
        head=${line#  }
        head=${head%%  *}
        commands+=("${head%% *}")
        synopsis[${head%% *}]=$head
      fi
      ;;
    '  -'* | '      --'*)
      # The words the shell offers: "--name" ("--name=" for a value) and "-x".
      offered=()
      head=${line#"${line%%[!' ']*}"}
      head=${head%%  *}
      if [[ $head == -?,* ]]; then
        offered+=("${head:0:2}")
        head=${head#-?, }
      fi
      [[ $head == *=* ]] && head=${head%%=*}=
      offered+=("$head")
      case $section in
        own) own+=("${offered[@]}") && groups+=("${offered[*]}") ;;
        connection) connection+=("${offered[@]}") ;;
        first) first+=("${offered[@]}") ;;
        anywhere) anywhere+=("${offered[@]}") ;;
      esac
      ;;
  esac
done <<<"$help"
for list in commands own connection first anywhere; do
  declare -n listed=$list
  [ ${#listed[@]} -gt 0 ] || { echo "check_completion: the help lists no $list" >&2; exit 1; }
done
unset -n listed

# A system's accounts, people's and the system's own, in place of the real ones.
# shellcheck disable=SC2317 # called by the completion
getent() {
  [ "$1" = passwd ] || return 2
  printf '%s\n' root:x:0:0:root:/root:/bin/bash _apt:x:42:65534::/nonexistent:/usr/sbin/nologin \
    mysql:x:100:102:MariaDB:/nonexistent:/bin/false anna:x:1000:1000::/home/anna:/bin/bash \
    bela:x:1001:1001::/home/bela:/bin/bash zoltan:x:60000:60000::/home/zoltan:/bin/bash \
    nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin
}
people=(anna bela zoltan)
me=$(id -un)

expect '' "${commands[@]}"
for command in "${commands[@]}"; do expect_some "${command%?}" "$command"; done
# First: every option; the option files' only there.
expect '-' "${own[@]}" "${connection[@]}" "${first[@]}" "${anywhere[@]}" '(no space)'
expect '--no' --no-defaults
expect '--defaults-' --defaults-file= --defaults-extra-file= '(no space)'
expect '-S /x --de' ''
expect 'status --no' ''
expect "status --defaults-file=$work/m" ''
# A command offers its own options, as its synopsis lists them, and nobody else's.
for command in "${commands[@]}"; do
  # The words of each option its synopsis names, "[-f]" or "[--json]".
  mine=()
  for word in ${synopsis[$command]}; do
    [[ $word == '[-'*']' ]] || continue
    for group in "${groups[@]}"; do
      if [[ " ${group//=/} " == *" ${word:1:-1} "* ]]; then
        read -ra offered <<<"$group"
        mine+=("${offered[@]}")
      fi
    done
  done
  expect_some "$command -" "${anywhere[@]}" "${mine[@]}"
  for word in "${own[@]}"; do
    if [[ " ${mine[*]} " != *" $word "* ]]; then expect_none "$command -" "$word"; fi
  done
  expect_none "$command -" "${first[@]}"
done
expect 'create --f' --force
expect 'status --j' --json
expect 'create --j' ''
# sql connects nowhere.
expect_none 'sql -' "${connection[@]}"
expect_some 'drop -' "${connection[@]}"
# Values of options, after "=" and as the next word; they do not count as the command.
expect '--sock' --socket= '(no space)'
expect "--socket=$work/s" "$work/server.sock"
expect "-S $work/" "$work/dir" "$work/server.sock"
expect "--defaults-file=$work/m" "$work/my.cnf"
# The option files are named after "=" only, as the program takes them.
expect "--defaults-extra-file $work/n" ''
expect '--port ' ''
expect '-P 3306 st' status
expect "-S $work/server.sock dr" drop
expect_some '--user=' "$me"
expect_some '-u ' "$me" root
# After "--" every word is an argument, the first the command.
expect '-- cr' create
expect '-- --f' ''
# The login commands take a person's account of this system, once.
expect 'grant-login ' "${people[@]}"
expect 'grant-login a' anna
expect 'revoke-login ' "${people[@]}"
expect "grant-login anna " ''
expect "-u $me revoke-login bela " ''
expect "-S $work/server.sock grant-login b" bela
# With the system's own list of accounts too: never root.
unset -f getent
expect_none 'grant-login ' root "$(id -un 0)"

echo "check_completion: $((checks - failures)) passed, $failures failed"
[ "$failures" = 0 ]
