# Helpers shared by scripts/run, scripts/test, scripts/screenshots and bench/run; source it, do not
# run it.
# shellcheck shell=bash

# The repository root; the sourcing script may have set it already.
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}

# The Debian packages, listed once in scripts/packages/: a package a line, # starts a comment.
packages_of() { grep -v -e '^#' -e '^$' "$root/scripts/packages/$1"; }
# shellcheck disable=SC2034 # used by the scripts that source this file
mapfile -t FENKARD_PACKAGES < <(packages_of build)
# shellcheck disable=SC2034
mapfile -t FENKARD_TEST_PACKAGES < <(packages_of test)
# shellcheck disable=SC2034
mapfile -t FENKARD_BENCH_PACKAGES < <(packages_of bench)

# Runs a command as root: directly when we are root, else through sudo. Before sudo first asks
# for a password, the user is told why root is needed: the calling script's root_reason.
root_reason=${root_reason:-"to install missing Debian packages"}
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
    return
  fi
  if [ -z "${root_reason_told:-}" ] && ! sudo -n true 2>/dev/null; then
    echo "$(basename "$0"): sudo asks for your password: root is needed $root_reason." >&2
    root_reason_told=1
  fi
  sudo "$@"
}

# Installs those of the given Debian packages that are not installed yet.
ensure_packages() {
  local pkg missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  echo "installing ${missing[*]}"
  # env rather than VAR=value after sudo: sudo may refuse to set variables.
  local apt=(as_root env DEBIAN_FRONTEND=noninteractive apt-get)
  # Fresh images ship without package lists; otherwise an update is only worth it when
  # the install fails (stale lists pointing at packages the mirror no longer has).
  if ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
    "${apt[@]}" update
  fi
  "${apt[@]}" install -y "${missing[@]}" || { "${apt[@]}" update && "${apt[@]}" install -y "${missing[@]}"; }
}

# Configures the project into $root/build and builds it; arguments go to cmake --build (such as
# --target NAME...).
build_tool() {
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$root/build" -j"$(nproc)" "$@"
}

# Functions to run when the script ends, whichever way it ends; the last registered runs first.
exit_functions=()
at_exit() {
  exit_functions=("$1" "${exit_functions[@]}")
  trap run_exit_functions EXIT
  trap 'exit 130' INT TERM
}
run_exit_functions() {
  local function
  for function in "${exit_functions[@]}"; do "$function" || true; done
}

# Starts a throwaway MariaDB server (scripts/testserver) in a new temporary directory, on its own
# socket and a free port on 127.0.0.1, and sets test_server_dir, test_server_port and
# test_server_socket. The server is stopped and its directory removed when the script ends.
# shellcheck disable=SC2034 # the variables are for the calling script
start_test_server() {
  test_server_dir=$(mktemp -d /tmp/fenkard-server.XXXXXX)
  at_exit stop_test_server
  # A port on the loopback interface that nothing answers on.
  test_server_port=$((20000 + RANDOM % 40000))
  while (exec 3<>"/dev/tcp/127.0.0.1/$test_server_port") 2>/dev/null; do
    test_server_port=$((20000 + RANDOM % 40000))
  done
  "$root/scripts/testserver" init "$test_server_dir"
  "$root/scripts/testserver" start "$test_server_dir" "$test_server_port"
  test_server_socket=$test_server_dir/mysqld.sock
}
stop_test_server() {
  # A replica a test started lives in the server's directory; a test that died left it running.
  if [ -d "$test_server_dir/replica" ]; then
    "$root/scripts/testserver" stop "$test_server_dir/replica" ||
      "$root/scripts/testserver" kill "$test_server_dir/replica" || true
  fi
  "$root/scripts/testserver" stop "$test_server_dir" || "$root/scripts/testserver" kill "$test_server_dir" || true
  rm -rf "$test_server_dir"
}
