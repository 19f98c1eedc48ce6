#!/usr/bin/env bash
# The Debian package on a clean Debian 12: installs DEB with apt-get into a
# fresh minimal bookworm chroot, then, as a player with a home of their
# own, runs quorlen check, quorlen sheet of an example and quorlen serve
# with no options, which must answer 200 and list the example characters
# copied into ~/.local/share/quorlen; then purges the package and checks that
# nothing is left of it but that folder.
#
#   tests/package/install.sh DEB CACHE
#
# CACHE holds the pristine system (bookworm.tar, made by debootstrap on the
# first run, from the Debian mirror); each run unpacks a fresh copy of it in
# a folder under TMPDIR and removes it at the end. Needs root, debootstrap,
# python3 and, on the first run, the network.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: tests/package/install.sh DEB CACHE" >&2
    exit 2
fi
deb=$(realpath "$1")
cache=$2
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
[ "$(id -u)" -eq 0 ] || { echo "tests/package/install.sh: needs root (chroot, mounts)" >&2; exit 2; }

fail() {
    echo "package install test: $*" >&2
    exit 1
}

mkdir -p "$cache"
if [ ! -f "$cache/bookworm.tar" ]; then
    echo "making a minimal Debian 12 in $cache (debootstrap, once per cache)"
    # A download the mirror drops is tried again, twice.
    for try in 1 2 3; do
        rm -rf "$cache/bookworm.new"
        if debootstrap --variant=minbase bookworm "$cache/bookworm.new" "$mirror" >"$cache/debootstrap.log" 2>&1; then
            break
        fi
        tail -n 5 "$cache/debootstrap.log"
        [ "$try" -lt 3 ] || fail "debootstrap failed three times"
        sleep 10
    done
    tar -C "$cache/bookworm.new" -cf "$cache/bookworm.tar.part" .
    mv "$cache/bookworm.tar.part" "$cache/bookworm.tar"
    rm -rf "$cache/bookworm.new"
fi

work=$(mktemp -d)
root=$work/root
server=""
cleanup() {
    if [ -n "$server" ]; then kill -KILL "$server" 2>/dev/null || true; fi
    for mount in "$root/dev" "$root/proc"; do
        if mountpoint -q "$mount"; then umount -l "$mount"; fi
    done
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$root"
tar -C "$root" -xf "$cache/bookworm.tar"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
chroot "$root" useradd --create-home --shell /bin/bash player

# Every path of the system, but for the package manager's own records, logs
# and caches, which installing and purging rightly change.
paths() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./run \
        -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache -o -path ./var/log \) -prune \
        -o -print | sort)
}
paths >"$work/before"

cp "$deb" "$root/tmp/"
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y "./tmp/$(basename "$deb")" \
    >"$work/install.log" 2>&1 || { tail -n 20 "$work/install.log"; fail "apt-get install failed"; }
rm "$root/tmp/$(basename "$deb")"

# asplayer COMMAND...: runs COMMAND in the chroot as the player, in their home.
asplayer() {
    chroot --userspec=player:player "$root" env -i HOME=/home/player PATH=/usr/bin:/bin \
        sh -c 'cd "$HOME" && exec "$@"' sh "$@"
}

asplayer quorlen check >"$work/check.out" 2>&1 || { cat "$work/check.out"; fail "quorlen check failed"; }
grep -q '^quorlen check: no problems in /usr/share/quorlen/data and ' "$work/check.out" ||
    { cat "$work/check.out"; fail "quorlen check did not check the installed data"; }
asplayer quorlen sheet /usr/share/quorlen/data/characters/brenna.char >"$work/sheet.out" 2>&1 ||
    { cat "$work/sheet.out"; fail "quorlen sheet failed"; }
grep -q 'Brenna' "$work/sheet.out" || { cat "$work/sheet.out"; fail "quorlen sheet printed no sheet"; }

# quorlen serve as the user unit runs it: no options but a free port. It
# runs in the background, where a shell's job ignores SIGINT: SIGTERM, as
# systemd sends, stops it.
chroot --userspec=player:player "$root" env -i HOME=/home/player PATH=/usr/bin:/bin \
    sh -c 'cd "$HOME" && exec quorlen serve --listen 127.0.0.1:0' >"$work/serve.out" 2>&1 &
server=$!
for _ in $(seq 100); do
    grep -q '^open http://' "$work/serve.out" && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
address=$(sed -n 's|^open \(http://[^/]*/\).*|\1|p' "$work/serve.out")
[ -n "$address" ] || { cat "$work/serve.out"; fail "quorlen serve printed no address"; }
grep -qx 'quorlen serve: tables from /usr/share/quorlen/data, characters from /home/player/.local/share/quorlen/characters' \
    "$work/serve.out" || { cat "$work/serve.out"; fail "quorlen serve did not use the installed tables and the player's folder"; }
python3 - "$address" <<'EOF' || fail "quorlen serve did not answer"
import json, sys, urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=10) as page:
    assert page.status == 200, page.status
with urllib.request.urlopen(sys.argv[1] + "api/characters", timeout=10) as listing:
    text = listing.read().decode()
    assert listing.status == 200 and "brenna.char" in text, text
EOF
kill -TERM "$server"
wait "$server" && grep -qx 'quorlen serve: stopped' "$work/serve.out" ||
    { cat "$work/serve.out"; fail "quorlen serve did not stop cleanly"; }
server=""
[ -f "$root/home/player/.local/share/quorlen/characters/brenna.char" ] ||
    fail "the example characters were not copied into the player's folder"

# The libraries apt-get pulled in for the package go with it, as
# autoremove takes what nothing installed by hand needs any more.
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get purge -y --autoremove quorlen >"$work/purge.log" 2>&1 ||
    { tail -n 20 "$work/purge.log"; fail "apt-get purge failed"; }
paths | grep -v '^\./home/player/\.local' >"$work/after"
if ! diff -u "$work/before" "$work/after"; then fail "purging the package left the files above"; fi
echo "package install test: installed, checked, served and purged cleanly"
