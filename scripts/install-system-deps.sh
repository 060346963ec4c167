#!/usr/bin/env bash
# Installs the system packages the build needs, and only those that are missing (Debian 12 and 13).
# With --fuzz: only clang and its libFuzzer runtime, which `make fuzz` needs and `make test` does not.
set -euo pipefail

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

if [ "${1:-}" = "--fuzz" ]; then
  if ! installed clang; then
    echo "installing system packages: clang"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang
  fi
  # The runtime (libFuzzer, the sanitizers) is packaged per clang version: 14 on Debian 12, 19 on 13.
  runtime="libclang-rt-$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)-dev"
  if ! installed "$runtime"; then
    echo "installing system packages: $runtime"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$runtime"
  fi
  exit 0
fi

packages=(g++ cmake ninja-build pkg-config ccache libzip-dev zlib1g-dev libicu-dev libfmt-dev libabsl-dev
          libgtest-dev libbenchmark-dev libboost-dev)
python_include=$(python3 -c 'import sysconfig; print(sysconfig.get_paths()["include"])')
[ -f "$python_include/Python.h" ] || packages+=(python3-dev)
python3 -c 'import ensurepip, venv' 2>/dev/null || packages+=(python3-venv)
# LibreOffice without its GUI (some 90 MB to fetch): the tests that check what it makes of our files, and
# our reading of the files it writes, run only where soffice exists. Without recommends: no Java, no fonts.
optional=(libreoffice-calc-nogui)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
missing_optional=()
for p in "${optional[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing_optional+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ] && exit 0

echo "installing system packages: ${missing[*]} ${missing_optional[*]}"
$sudo apt-get update -qq
[ ${#missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
if [ ${#missing_optional[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing_optional[@]}" ||
    echo "could not install ${missing_optional[*]}: the tests that need it will be skipped"
fi
