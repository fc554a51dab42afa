# Sourced by the set-up commands: makes sure the Debian packages the build
# needs are present (as root it installs what is missing; otherwise it prints
# the exact install command and stops), and reads the job counts they use.
orv_require_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

ORV_BUILD_PACKAGES=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev pkg-config)
ORV_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# The number of parallel jobs named by the environment variable (CMake's and
# CTest's own CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL), or every
# core when it is unset or empty. Anything but a positive whole number stops
# the script with a message, before any build starts.
orv_job_count() {
  local variable="$1"
  local value="${!variable:-}"
  if [ -z "$value" ]; then
    nproc
  elif [[ "$value" =~ ^[1-9][0-9]*$ ]]; then
    echo "$value"
  else
    echo "$variable must be a positive whole number of jobs, not '$value'" >&2
    exit 1
  fi
}
