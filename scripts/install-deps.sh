#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need, and only the missing ones.
set -euo pipefail

packages=(
    g++ cmake ninja-build make pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
    libgtest-dev libgmock-dev
    xvfb xauth xdotool x11-utils libx11-dev
    fonts-dejavu-core clang-format-16 acl attr
    # make package, and the checks of the installed tree and the package in make test
    dpkg-dev desktop-file-utils appstream man-db groff-base file bash-completion lintian
)
# Extra groups: "bench", "fuzz", "clang" and "coverage" are asked for by their make targets.
for group in "$@"; do
    case "$group" in
        bench) packages+=(hyperfine time vim-runtime perl sed sd libbenchmark-dev python3) ;;
        fuzz) packages+=(clang libclang-rt-14-dev) ;;
        clang) packages+=(clang) ;;
        coverage) packages+=(gcovr) ;;
        *) echo "install-deps: unknown group '$group'" >&2; exit 2 ;;
    esac
done

# Without Debian's package tools, say what to install by the names of the system found, and go on:
# CMake then finds what is there, or says what is missing.
if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
    id=unknown
    [ -r /etc/os-release ] && id=$(. /etc/os-release && echo "${ID:-unknown} ${ID_LIKE:-}")
    case " $id " in
        *" fedora "* | *" rhel "* | *" centos "*)
            hint="sudo dnf install gcc-c++ cmake ninja-build make pkgconf git qt6-qtbase-devel gtest-devel gmock-devel xorg-x11-server-Xvfb xdotool libX11-devel clang-tools-extra acl attr desktop-file-utils appstream man-db" ;;
        *" arch "*)
            hint="sudo pacman -S --needed gcc cmake ninja make pkgconf git qt6-base gtest xorg-server-xvfb xdotool libx11 clang acl attr desktop-file-utils appstream man-db" ;;
        *" opensuse"* | *" suse "*)
            hint="sudo zypper install gcc-c++ cmake ninja make pkgconf git qt6-base-devel gtest gmock xvfb-run xdotool libX11-devel clang-tools acl attr desktop-file-utils AppStream man" ;;
        *)
            hint="a C++20 compiler, CMake 3.25, Ninja, pkg-config, Qt 6 Widgets (and Qt Test), GoogleTest, Xvfb, xdotool, Xlib headers, clang-format 16" ;;
    esac
    echo "install-deps: no apt here; if the build lacks something, install: $hint" >&2
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Run as root, or: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
