#!/usr/bin/env bash
# Installs the Debian packages Selvane needs to build, test and run. Idempotent and non-interactive.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config git
  libluajit-5.1-dev luajit lua-cjson-dev lua-lpeg-dev
  libglm-dev
  libzip-dev libcurl4-openssl-dev libstb-dev libssl-dev nlohmann-json3-dev libcpp-httplib-dev
  libprotobuf-dev libprotoc-dev
  libfreetype-dev fonts-wqy-microhei fonts-dejavu-core
  librecast-dev libpugixml-dev
  openjdk-17-jdk-headless
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  curl unzip
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# Installing needs root: as another user the install goes through sudo, which asks for a password
# when it needs one.
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup: installing them needs root, and sudo is not installed; as root, run:" >&2
    echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    echo "setup: (or install sudo and run this script again)" >&2
    exit 1
  fi
  sudo=(sudo)
  echo "setup: installing ${missing[*]} through sudo (not root)"
else
  echo "setup: installing ${missing[*]}"
fi
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
