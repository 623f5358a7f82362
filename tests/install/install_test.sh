#!/usr/bin/env bash
# install_test.sh BUILD UNINSTALL_SCRIPT VERSION [CONFIG]
# Installs BUILD with prefix /usr into a temporary DESTDIR that already holds some files of other
# programs, checks every installed file with the tools a distribution would use, runs the installed
# command, then uninstalls and checks that exactly the other programs' files and folders are left.
# Exits 77 (skipped) after all other checks when a checking tool is missing.
set -uo pipefail

build=$1 uninstall=$2 version=$3 config=${4:-}
failures=0 skipped=()
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
have() { command -v "$1" >/dev/null || { skipped+=("$1"); return 1; }; }

tmp=$(mktemp -d)
manifest=$build/install_manifest.txt
# The build's manifest belongs to the last real install: keep it.
[ ! -e "$manifest" ] || cp -p "$manifest" "$tmp/manifest.kept"
cleanup() {
    if [ -e "$tmp/manifest.kept" ]; then mv -f "$tmp/manifest.kept" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$tmp"
}
trap cleanup EXIT

dest=$tmp/root
usr=$dest/usr
# Other programs' files and folders: an empty bin/ and a shared icon folder.
mkdir -p "$usr/bin" "$usr/share/icons/hicolor/48x48/apps"
touch "$usr/share/icons/hicolor/48x48/apps/other.png"
tree() { (cd "$dest" && find . -mindepth 1 | LC_ALL=C sort); }
before=$(tree)

DESTDIR=$dest cmake --install "$build" --prefix /usr ${config:+--config "$config"} >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; echo "FAIL: cmake --install"; exit 1; }

id=org.morvella.Morvella
desktop=$usr/share/applications/$id.desktop
metainfo=$usr/share/metainfo/$id.metainfo.xml
expected=(
    bin/morvella bin/morvella-batch
    share/applications/$id.desktop share/metainfo/$id.metainfo.xml
    share/icons/hicolor/scalable/apps/morvella.svg
    share/man/man1/morvella.1.gz share/man/man1/morvella-batch.1.gz
    share/bash-completion/completions/morvella-batch
    share/doc/morvella/copyright share/doc/morvella/changelog.Debian.gz
)
for size in 16 32 48 128 256; do
    expected+=("share/icons/hicolor/${size}x$size/apps/morvella.png")
done
want=$({ printf './usr/%s\n' "${expected[@]}"; echo ./usr/share/icons/hicolor/48x48/apps/other.png; } | LC_ALL=C sort)
got=$(cd "$dest" && find . -type f -o -type l | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "installed files differ from the expected list:$(diff <(echo "$want") <(echo "$got"))"

for program in morvella morvella-batch; do
    [ -x "$usr/bin/$program" ] || fail "$program is not executable"
    unresolved=$(ldd "$usr/bin/$program" 2>&1 | grep 'not found')
    [ -z "$unresolved" ] || fail "$program needs libraries that are not found: $unresolved"
done

if have file; then
    for size in 16 32 48 128 256; do
        kind=$(file -b "$usr/share/icons/hicolor/${size}x$size/apps/morvella.png")
        [[ $kind == "PNG image data, $size x $size,"* ]] || fail "icon for ${size}x$size is: $kind"
    done
    kind=$(file -b "$usr/share/icons/hicolor/scalable/apps/morvella.svg")
    [[ $kind == "SVG Scalable Vector Graphics image"* ]] || fail "scalable icon is: $kind"
fi

# The names that tie the pieces together: the desktop entry's program and icon, AppStream's launchable.
grep -qx 'Exec=morvella %F' "$desktop" || fail "desktop entry does not start morvella with %F"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -e "$usr/share/icons/hicolor/256x256/apps/$icon.png" ] || fail "desktop entry names icon '$icon', not installed"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "AppStream launchable is not $id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "AppStream release is not $version"

if have desktop-file-validate; then
    out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
fi
if have appstreamcli; then
    out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
fi
if have man; then
    for page in morvella morvella-batch; do
        text=$(MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>"$tmp/man.err")
        [ $? -eq 0 ] && [ ! -s "$tmp/man.err" ] || fail "man -l $page.1.gz: $(cat "$tmp/man.err")"
        grep -q "^NAME" <<<"$text" && grep -q "$page - " <<<"$text" && grep -q "Morvella $version" <<<"$text" ||
            fail "$page.1.gz renders without its name line or version"
    done
fi

completion=/usr/share/bash-completion/bash_completion
if [ -r "$completion" ]; then
    mkdir -p "$tmp/work/sub"
    touch "$tmp/work/names.words" "$tmp/work/notes.txt"
    completions() {
        (cd "$tmp/work" && bash -c '
            source "$1"; source "$2"
            COMP_LINE=$3$4; COMP_POINT=${#COMP_LINE}
            read -ra COMP_WORDS <<<"$3"; COMP_WORDS+=("$4")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            _morvella_batch morvella-batch "$4" "${COMP_WORDS[COMP_CWORD-1]}"
            printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " "' \
            _ "$completion" "$usr/share/bash-completion/completions/morvella-batch" "$1" "$2")
    }
    # Rows: command line before the word, word being completed, expected completions.
    while IFS='|' read -r line word want; do
        got=$(completions "$line" "$word")
        [ "$got" = "$want" ] || fail "completing '$line $word': got '$got', want '$want'"
    done <<'ROWS'
morvella-batch -w ||names.words sub
morvella-batch -q --words ||names.words sub
morvella-batch -n ||names.words notes.txt sub
morvella-batch |--dr|--dry-run
morvella-batch |--s|--sync
morvella-batch |--k|--keep-line-breaks
morvella-batch -- |-|
morvella-batch --diff |--col|--color --color=
morvella-batch --diff |--color=a|always auto
morvella-batch --diff --color |n|names.words never notes.txt
morvella-batch |--u|--undo --undo=
morvella-batch |--no|--no-undo
morvella-batch |--r|--runs
ROWS
else
    skipped+=("bash-completion")
fi

# The installed command on a real file, with a word list of its own and an empty home.
mkdir -p "$tmp/home"
printf 'cat=dog\nred=blue\n' >"$tmp/pairs.words"
printf 'the red cat\nsat\n' >"$tmp/text.txt"
out=$(HOME=$tmp/home XDG_CONFIG_HOME= "$usr/bin/morvella-batch" -w "$tmp/pairs.words" "$tmp/text.txt" 2>&1) ||
    fail "installed morvella-batch failed: $out"
[ "$(cat "$tmp/text.txt")" = $'the blue dog\r\nsat\r' ] || fail "installed morvella-batch wrote: $(od -c "$tmp/text.txt")"
[ "$("$usr/bin/morvella-batch" --version)" = "morvella-batch $version" ] || fail "installed --version is wrong"

# Someone else's file in a folder the install created: uninstalling must keep it and its folders.
touch "$usr/share/applications/other.desktop"
before=$(printf '%s\n' "$before" ./usr/share/applications ./usr/share/applications/other.desktop | LC_ALL=C sort)
DESTDIR=$dest cmake -DMANIFEST="$manifest" -P "$uninstall" >"$tmp/uninstall.log" 2>&1 ||
    fail "uninstall: $(cat "$tmp/uninstall.log")"
after=$(tree)
[ "$after" = "$before" ] || fail "uninstall left a different tree:$(diff <(echo "$before") <(echo "$after"))"

if [ $failures -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
if [ ${#skipped[@]} -ne 0 ]; then
    echo "Skipped the checks that need: ${skipped[*]} (scripts/install-deps.sh installs them)"
    exit 77
fi
echo "Installed, checked and uninstalled."
