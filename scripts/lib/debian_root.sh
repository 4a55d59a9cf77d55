# Sourced by the CI scripts that need a Debian root made with debootstrap.
# debian_mirror: the Debian archive this machine's apt uses; debian_root DIR TAR INCLUDE:
# a minbase root of this machine's release in DIR, with the packages INCLUDE (comma
# separated) and nothing else, unpacked from TAR or made and cached there;
# package_root_packages and package_root_tar: what the root of the package checks holds,
# and where it is cached.

# FIELDPOLL_DEBIAN_MIRROR, or the first archive of apt's own sources (deb822 files first,
# then the one-line format).
debian_mirror() {
  local mirror=${FIELDPOLL_DEBIAN_MIRROR:-}
  [ -n "$mirror" ] || mirror=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) { print $i; exit } }' \
    /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1)
  [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\/.*\/debian\/?$/) { print $i; exit } }' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | head -n1)
  if [ -z "$mirror" ]; then
    echo "no Debian archive in apt's sources (/etc/apt/sources.list.d/*.sources, /etc/apt/sources.list):" \
      "add one, or set FIELDPOLL_DEBIAN_MIRROR to its URL" >&2
    return 1
  fi
  echo "$mirror"
}

# The packages of the root that ci-package.sh installs in and ci-systemd.sh boots: the
# package's run-time libraries, so that dpkg -i finds its Depends met, and systemd.
package_root_packages() {
  echo libcurl4,libc-ares2,systemd
}

# That root's cache, named for its packages.
package_root_tar() {
  local suite
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  echo "${FIELDPOLL_CACHE_DIR:-/var/cache/fieldpoll-ci}/root-$suite-minbase-$(package_root_packages | tr , -).tar"
}

debian_root() {  # DIR TAR INCLUDE
  local dir=$1 tar=$2 include=$3 suite mirror
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  rm -rf "$dir"
  mkdir -p "$dir"
  if [ -f "$tar" ]; then
    tar -C "$dir" -xf "$tar"
    return
  fi
  mirror=$(debian_mirror) || return 1
  echo "debootstrap $suite with $include from $mirror (cached in $tar)"
  mkdir -p "$(dirname "$tar")"
  if ! debootstrap --variant=minbase --include="$include" "$suite" "$dir" "$mirror" >"$tar.log" 2>&1; then
    tail -n 20 "$tar.log" >&2
    echo "debootstrap failed" >&2
    return 1
  fi
  tar -C "$dir" -cf "$tar.part" . && mv "$tar.part" "$tar"
}
