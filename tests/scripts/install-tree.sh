#!/usr/bin/env bash
# Installs a built tree into a temporary folder (cmake --install with DESTDIR
# and a prefix of its own) and checks that every file is where it belongs,
# that the installed programs run, and that the unit, the desktop entry and
# the example settings are what the service and the desktop expect.
#   install-tree.sh BUILD_DIR SOURCE_DIR SYSCONFDIR
set -euo pipefail
build=$1 source=$2 sysconfdir=$3

stage=$(mktemp -d /tmp/ravelin-install.XXXXXX)
trap 'rm -rf "$stage"' EXIT
failures=0
fail() { echo "install tree: $*" >&2; failures=$((failures + 1)); }

prefix=/opt/ravelin-check
DESTDIR="$stage/root" cmake --install "$build" --prefix "$prefix" >"$stage/install.log"
p=$stage/root$prefix

for f in bin/ravelin bin/ravelin-term; do
  [[ -f "$p/$f" && -x "$p/$f" ]] || fail "$f missing or not executable"
done
docs=(README.md ravelin.env.example ravelin.ini.example)
for f in "$source"/docs/*.md; do docs+=("$(basename "$f")"); done
for f in share/applications/ravelin.desktop share/icons/hicolor/scalable/apps/ravelin.svg \
         lib/systemd/system/ravelin.service "${docs[@]/#/share/doc/ravelin/}"; do
  [[ -f "$p/$f" ]] || fail "$f missing"
done
compgen -G "$source/docs/*.md" >/dev/null || fail "no documents found in $source/docs"

# Nothing outside the prefix, but the installation settings of an
# installation into /usr, private to root and the service's group.
outside=$(cd "$stage/root" && find . -type f ! -path ".$prefix/*" | sort)
if [[ "$sysconfdir" == /etc ]]; then
  [[ "$outside" == "./etc/xdg/KORV/ravelin.ini" ]] || fail "files outside the prefix: $outside"
  [[ $(stat -c %a "$stage/root/etc/xdg/KORV/ravelin.ini") == 640 ]] || fail "ravelin.ini is not mode 0640"
else
  [[ -z "$outside" ]] || fail "files outside the prefix: $outside"
fi

# The programs run from the installation (no build folder in their paths).
"$p/bin/ravelin" --help >"$stage/help.txt" || fail "ravelin --help failed"
grep -q "ravelin serve" "$stage/help.txt" || fail "ravelin --help does not list serve"
"$p/bin/ravelin-term" --help >/dev/null || fail "ravelin-term --help failed"
for f in bin/ravelin bin/ravelin-term; do
  if readelf -d "$p/$f" | grep -q -E 'R(UN)?PATH'; then fail "$f keeps a library path of the build"; fi
done

# The unit: the installed program as its own user, passwords from the root
# file, state in its state folder, hardened.
unit=$p/lib/systemd/system/ravelin.service
bindir=$(sed -n 's|^ExecStart=\(.*\)/ravelin serve$|\1|p' "$unit")
[[ -n "$bindir" && "$bindir" == /* ]] || fail "the unit's ExecStart is not an absolute 'ravelin serve'"
for line in User=ravelin Group=ravelin EnvironmentFile=/etc/ravelin/ravelin.env \
            Environment=RAVELIN_STATE_DIR=%S/ravelin StateDirectory=ravelin Restart=on-failure \
            NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes \
            WantedBy=multi-user.target; do
  grep -q -x -F "$line" "$unit" || fail "the unit lacks $line"
done

desktop=$p/share/applications/ravelin.desktop
desktop-file-validate "$desktop" || fail "ravelin.desktop does not validate"
grep -q -x "Exec=ravelin" "$desktop" || fail "ravelin.desktop does not start ravelin"
grep -q -x "Icon=ravelin" "$desktop" || fail "ravelin.desktop does not name the icon ravelin"
grep -q "<svg " "$p/share/icons/hicolor/scalable/apps/ravelin.svg" || fail "ravelin.svg is not an SVG image"

# The example settings with every key set are accepted: the command goes on
# to the database (exit 3, nothing listens on port 1) instead of refusing
# them (exit 1).
sed 's/^;\([a-z[]\)/\1/' "$p/share/doc/ravelin/ravelin.ini.example" >"$stage/every-key.ini"
grep -q '^\[gateway\]' "$stage/every-key.ini" || fail "the example settings have no [gateway] group"
set +e
RAVELIN_INSTALL_SETTINGS=$stage/every-key.ini RAVELIN_STATE_DIR=$stage/state HOME=$stage \
  timeout 60 "$p/bin/ravelin" serve --db-host 127.0.0.1 --db-port 1 >"$stage/serve.out" 2>"$stage/serve.err"
code=$?
set -e
[[ $code -eq 3 ]] || fail "ravelin serve with the example settings exited $code: $(cat "$stage/serve.err")"
# The example environment file holds no value yet, only commented lines.
if grep -v -E '^(#|$)' "$p/share/doc/ravelin/ravelin.env.example"; then
  fail "ravelin.env.example sets a variable"
fi

[[ $failures -eq 0 ]] || exit 1
echo "install tree: every file in place under $prefix"
