# Helpers shared by scripts/run and scripts/test; source it, do not run it.
# shellcheck shell=bash

# The repository root; the sourcing script may have set it already.
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}

# Everything needed to build the tool, run it and run the tests on Debian 12.
# shellcheck disable=SC2034 # used by the scripts that source this file
FENKARD_PACKAGES=(qt6-base-dev libmariadb-dev libmariadb3 mariadb-server mariadb-client cmake make g++ fonts-wine fonts-liberation2
  dpkg-dev desktop-file-utils)

# Runs a command as root: directly when we are root, else through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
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

# Configures and builds the project into $root/build.
build_tool() {
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$root/build" -j"$(nproc)"
}
