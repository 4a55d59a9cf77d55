#!/usr/bin/env bash
# Checks the Debian packages that scripts/package.sh builds (amd64, arm64, armhf): what
# they hold, then the amd64 one installed in a throw-away Debian root made with
# debootstrap, and its maintainer scripts: the service user, the disabled units, the
# configuration kept as a conffile over an upgrade, and the purge.
# Run as root (debootstrap and chroot). The bare root is cached as a tar in
# FIELDPOLL_CACHE_DIR (default /var/cache/fieldpoll-ci), so later runs skip debootstrap;
# scripts/ci-systemd.sh boots the same root.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/debian_root.sh
bash scripts/package.sh amd64 arm64 armhf

out=${FIELDPOLL_PACKAGE_DIR:-build-package}
out=$(cd "$out" && pwd)
fail() { echo "ci-package: $*" >&2; exit 1; }
deb_amd64=$(ls "$out"/amd64/fieldpoll_*_amd64.deb)
deb_arm64=$(ls "$out"/arm64/fieldpoll_*_arm64.deb)
deb_armhf=$(ls "$out"/armhf/fieldpoll_*_armhf.deb)

# --- what the packages hold --------------------------------------------------
paths_of() { dpkg-deb -c "$1" | awk '{print $6}' | sort; }
# The description `file` gives of the package's fieldpoll binary.
program_kind() {
  dpkg-deb --fsys-tarfile "$1" | tar -xO ./usr/bin/fieldpoll >"$out/program"
  file -b "$out/program"
}
field_of() { dpkg-deb -f "$1" "$2"; }
expected_files=(
  ./usr/bin/fieldpoll
  ./usr/share/fieldpoll/config.json
  ./usr/share/doc/fieldpoll/README.md
  ./usr/share/doc/fieldpoll/LICENSE
  ./lib/systemd/system/fieldpoll.service
  ./lib/systemd/system/fieldpoll@.service
  ./etc/fieldpoll/config.json
)
# The tools go in when the build has them.
for tool in fieldpoll-sim fieldpoll-probe; do
  [ -z "$(find "$out/amd64" -name "$tool" -type f -perm -u+x)" ] || expected_files+=("./usr/bin/$tool")
done
for deb in "$deb_amd64" "$deb_arm64" "$deb_armhf"; do
  arch=$(field_of "$deb" Architecture)
  [ "$(field_of "$deb" Package)" = fieldpoll ] || fail "$deb: wrong package name"
  [[ $deb == *_"$arch".deb ]] || fail "$deb: architecture field says $arch"
  [[ $(field_of "$deb" Depends) == *libcurl4* ]] || fail "$deb: does not depend on libcurl4"
  [[ $(field_of "$deb" Depends) == *libsystemd0* ]] || fail "$deb: does not depend on libsystemd0"
  [[ $(field_of "$deb" Depends) == *libc-ares2* ]] || fail "$deb: does not depend on libc-ares2"
  listing=$(paths_of "$deb")
  long_listing=$(dpkg-deb -c "$deb")
  for f in "${expected_files[@]}"; do
    grep -qx -- "$f" <<<"$listing" || fail "$deb: $f missing"
  done
  [ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)" = /etc/fieldpoll/config.json ] ||
    fail "$deb: /etc/fieldpoll/config.json is not its only conffile"
  grep -q '^-rw-r----- root/root .* \./etc/fieldpoll/config\.json$' <<<"$long_listing" ||
    fail "$deb: the configuration is readable by others"
done
for deb in "$deb_arm64" "$deb_armhf"; do
  [ "$(paths_of "$deb_amd64")" = "$(paths_of "$deb")" ] || fail "$(basename "$deb") holds other files than the amd64 package"
done
[[ $(program_kind "$deb_arm64") == *"ARM aarch64"* ]] ||
  fail "the arm64 package holds no arm64 program"
[[ $(program_kind "$deb_armhf") == *"32-bit LSB pie executable, ARM, EABI5"* ]] ||
  fail "the armhf package holds no armhf program"
[[ $(program_kind "$deb_amd64") == *x86-64* ]] ||
  fail "the amd64 package holds no amd64 program"
# Log lines name the source files under the one fixed path, never the build's folders.
program_kind "$deb_amd64" >/dev/null
grep -qE '^/usr/src/fieldpoll/src/[a-z_/]+\.(cpp|h)$' <(strings -a "$out/program") ||
  fail "the amd64 program names no source file under /usr/src/fieldpoll/src/"
! grep -qF "$PWD/" <(strings -a "$out/program") || fail "the amd64 program holds the build's folder $PWD"
unit_of() { dpkg-deb --fsys-tarfile "$deb_amd64" | tar -xO "./lib/systemd/system/$1"; }
grep -qx 'ExecStart=/usr/bin/fieldpoll -c /etc/fieldpoll/%i.json' <(unit_of fieldpoll@.service) ||
  fail "fieldpoll@.service does not read /etc/fieldpoll/NAME.json"
grep -qx 'ExecStartPre=/usr/bin/fieldpoll-probe -check -c /etc/fieldpoll/%i.json' <(unit_of fieldpoll@.service) ||
  fail "fieldpoll@.service does not check /etc/fieldpoll/NAME.json before the start"
# The two units differ only in what names the instance: role, description, the file checked and read.
[ "$(diff <(unit_of fieldpoll.service) <(unit_of fieldpoll@.service) | grep -c '^[<>]')" -eq 8 ] ||
  fail "fieldpoll.service and fieldpoll@.service differ in more than their role, description and file"
echo "contents: ok (amd64, arm64 and armhf: same files, conffile, architecture, Depends: $(field_of "$deb_amd64" Depends))"

# --- a throw-away Debian root ------------------------------------------------
# The same release as the build host, from the mirror its apt uses; systemd for
# systemd-analyze verify and systemctl inside the root.
root=$out/root
debian_root "$root" "$(package_root_tar)" "$(package_root_packages)" || fail "no Debian root"
in_root() { chroot "$root" "$@"; }

# --- install --------------------------------------------------------------------
cp "$deb_amd64" "$root/tmp/fieldpoll.deb"
in_root dpkg -i /tmp/fieldpoll.deb >/dev/null
version=$(in_root dpkg-query -W -f='${Version}' fieldpoll)

grep -q '^fieldpoll:x:[0-9]*:[0-9]*:.*:/nonexistent:/usr/sbin/nologin$' <<<"$(in_root getent passwd fieldpoll)" ||
  fail "no system user fieldpoll"
uid=$(in_root id -u fieldpoll)
[ "$uid" -lt 1000 ] || fail "fieldpoll is not a system user (uid $uid)"
[ "$(in_root stat -c '%a %U:%G' /etc/fieldpoll/config.json)" = "640 root:fieldpoll" ] ||
  fail "configuration not 0640 root:fieldpoll"
in_root setpriv --reuid=fieldpoll --regid=fieldpoll --init-groups head -c1 /etc/fieldpoll/config.json >/dev/null ||
  fail "the service user cannot read its configuration"
if in_root setpriv --reuid=nobody --regid=nogroup --clear-groups head -c1 /etc/fieldpoll/config.json >/dev/null 2>&1; then
  fail "others can read the configuration"
fi
grep -q '^ /etc/fieldpoll/config.json [0-9a-f]\{32\}$' <<<"$(in_root dpkg-query -W -f='${Conffiles}' fieldpoll)" ||
  fail "dpkg does not treat /etc/fieldpoll/config.json as a conffile"
state=$(systemctl --root="$root" is-enabled fieldpoll.service || true)
[ "$state" = disabled ] || fail "unit is $state after install, want disabled"
# The template as an instance: verify loads the unit file of fieldpoll@check.service.
verify=$(systemd-analyze --root="$root" verify /lib/systemd/system/fieldpoll.service \
  /lib/systemd/system/fieldpoll@check.service 2>&1) || fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
usage=$(in_root /usr/bin/fieldpoll -h 2>&1) || fail "installed fieldpoll -h failed: $usage"
grep -q '^Usage of /usr/bin/fieldpoll:' <<<"$usage" || fail "installed fieldpoll -h printed: $usage"
echo "install: ok (version $version, user fieldpoll uid $uid, config 0640 root:fieldpoll, unit disabled, verify clean)"

# --- upgrade keeps a changed configuration ---------------------------------------
# The same package under a higher version stands in for the next release.
next=$out/next
rm -rf "$next" && mkdir -p "$next"
dpkg-deb -R "$deb_amd64" "$next/pkg"
sed -i "s/^Version: .*/Version: $version+next1/" "$next/pkg/DEBIAN/control"
dpkg-deb -b "$next/pkg" "$root/tmp/fieldpoll-next.deb" >/dev/null
in_root sed -i 's/"sample_rate": [0-9]*/"sample_rate": 77/' /etc/fieldpoll/config.json
changed=$(in_root md5sum /etc/fieldpoll/config.json)
in_root dpkg -i /tmp/fieldpoll-next.deb >/dev/null </dev/null
[ "$(in_root dpkg-query -W -f='${Version}' fieldpoll)" = "$version+next1" ] || fail "upgrade did not happen"
[ "$(in_root md5sum /etc/fieldpoll/config.json)" = "$changed" ] || fail "upgrade replaced the changed configuration"
[ "$(in_root stat -c '%a %U:%G' /etc/fieldpoll/config.json)" = "640 root:fieldpoll" ] ||
  fail "configuration not 0640 root:fieldpoll after upgrade"
[ "$(in_root id -u fieldpoll)" = "$uid" ] || fail "upgrade changed the service user"
state=$(systemctl --root="$root" is-enabled fieldpoll.service || true)
[ "$state" = disabled ] || fail "unit is $state after upgrade, want disabled"
echo "upgrade: ok (changed configuration kept, same user, unit still disabled)"

# --- purge ----------------------------------------------------------------------
in_root dpkg --purge fieldpoll >/dev/null
! in_root getent passwd fieldpoll >/dev/null || fail "purge left the user fieldpoll"
! in_root getent group fieldpoll >/dev/null || fail "purge left the group fieldpoll"
[ ! -e "$root/etc/fieldpoll/config.json" ] || fail "purge left the configuration"
[ -z "$(in_root dpkg-statoverride --list /etc/fieldpoll/config.json || true)" ] || fail "purge left the stat override"
[ ! -e "$root/lib/systemd/system/fieldpoll.service" ] || fail "purge left the unit"
[ ! -e "$root/lib/systemd/system/fieldpoll@.service" ] || fail "purge left the template unit"
echo "purge: ok (user, group, configuration, stat override and units gone)"
