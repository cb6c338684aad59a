#!/usr/bin/env bash
# Builds the Debian package from this build tree, unpacks it into a scratch root with
# dpkg -x and checks what a user gets: the package's fields and files, lintian's verdict,
# the copyright file and the changelog, the installed program finding its configuration,
# resource, text catalogue and window program under that root (never in the build tree),
# the desktop entry, the man page against --help, and the icon.
#
# Usage: install_test.sh BUILD_DIR VERSION WITH_DESKTOP_MODULE(0|1) SOURCE_DIR RESOURCE_COMPILER
# Exits 0 when every check passes, 1 when one fails, 77 (skipped) without dpkg-deb.
set -uo pipefail

build_dir=$1
version=$2
with_module=$3
source_dir=$4
resource_compiler=$5

if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "SKIPPED: dpkg-deb is not installed, so no Debian package can be built or unpacked here"
  exit 77
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# Fails unless the tool is there; every one of them is installed by scripts/install-deps.
need() {
  command -v "$1" >/dev/null 2>&1 && return 0
  fail "$1 is missing (scripts/install-deps installs it)"
  return 1
}

work=$(mktemp -d /tmp/sentry-packaging-XXXXXX)
tmux_socket=$work/tmux.socket
xvfb_pid=""
desktop_pid=""
cleanup() {
  [ -n "$desktop_pid" ] && kill "$desktop_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -S "$tmux_socket" ] && tmux -S "$tmux_socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# ---- The package

echo "== building the package with cpack"
if ! (cd "$work" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/package") \
    >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack could not build the package"
  exit 1
fi
deb=$work/package/sentry_${version}_$(dpkg --print-architecture).deb
if [ ! -f "$deb" ]; then
  cat "$work/cpack.log"
  fail "no $(basename "$deb") among: $(ls "$work/package")"
  exit 1
fi
pass "built $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = sentry ] && pass "Package: sentry" || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] && pass "Version: $version" || fail "Version is '$(field Version)', not $version"
maintainer_form='^[^<]+ <[^@>]+@[^>]+>$'
[[ "$(field Maintainer)" =~ $maintainer_form ]] \
  && pass "Maintainer: $(field Maintainer)" || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
[ -n "$(field Description)" ] && pass "Description is there" || fail "no Description"
[[ ",$(field Recommends | tr -d ' ')," == *,fonts-nanum,* ]] \
  && pass "Recommends: fonts-nanum" || fail "Recommends is '$(field Recommends)'"
# The libraries come from dpkg-shlibdeps; without it Depends would be empty.
depends=$(field Depends)
# The terminal program carries its C++ and ncurses libraries; the window program does not.
wanted_libraries=(libc6)
[ "$with_module" = 1 ] && wanted_libraries+=(libstdc++6 libfltk1.3 libx11-6)
for library in "${wanted_libraries[@]}"; do
  [[ ", $depends," =~ ,\ "$library"[\ ,] ]] || fail "Depends lacks $library: '$depends'"
done
pass "Depends: $depends"

# Every file, with its mode and owner, and nothing else.
expected_files=(
  "-rwxr-xr-x root/root ./usr/bin/sentry"
  "-rw-r--r-- root/root ./usr/share/applications/sentry.desktop"
  "-rw-r--r-- root/root ./usr/share/doc/sentry/changelog.gz"
  "-rw-r--r-- root/root ./usr/share/doc/sentry/copyright"
  "-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/sentry.svg"
  "-rw-r--r-- root/root ./usr/share/lintian/overrides/sentry"
  "-rw-r--r-- root/root ./usr/share/man/man1/sentry.1.gz"
  "-rw-r--r-- root/root ./usr/share/locale/ko/LC_MESSAGES/sentry-uirt.mo"
  "-rw-r--r-- root/root ./usr/share/locale/ko/LC_MESSAGES/sentry.mo"
  "-rw-r--r-- root/root ./usr/share/sentry/Sentry.uir"
  "-rw-r--r-- root/root ./etc/sentry/sentry.toml"
)
[ "$with_module" = 1 ] && expected_files+=(
  "-rwxr-xr-x root/root ./usr/bin/sentry-desktop"
  "lrwxrwxrwx root/root ./usr/share/man/man1/sentry-desktop.1.gz"
)
expected=$(printf '%s\n' "${expected_files[@]}" | sort -k3)
listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort -k3)
if [ "$listed" = "$expected" ]; then
  pass "the package holds exactly:"
  echo "$listed" | sed 's/^/    /'
else
  fail "the package's files differ from the expected ones"
  diff <(echo "$expected") <(echo "$listed") | sed 's/^/    /'
fi

root=$work/root
dpkg -x "$deb" "$root" || { fail "dpkg -x could not unpack the package"; exit 1; }
bin=$root/usr/bin/sentry
data=$root/usr/share/sentry
system_config=$root/etc/sentry/sentry.toml

# ---- Debian's checks

# Errors and warnings fail; informational tags, and the overrides the package ships with
# their reasons, do not.
if need lintian; then
  lintian_report=$(lintian "$deb" 2>&1)
  lintian_faults=$(grep -E '^[EW]: ' <<<"$lintian_report")
  if [ -z "$lintian_faults" ]; then
    pass "lintian reports no error and no warning"
  else
    fail "lintian:"
    echo "$lintian_faults" | sed 's/^/    /'
  fi
fi

# The copyright file in the machine-readable format, naming the MIT licence with the
# text of LICENSE (the part after its copyright line).
copyright=$root/usr/share/doc/sentry/copyright
licence_text=$(awk '/^License: MIT$/ { inside = 1; next }
                    inside && !/^ / { inside = 0 }
                    inside { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }' "$copyright")
if head -n 1 "$copyright" | grep -q -F "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
    && grep -q -F "Copyright: 2026 The Sentry developers" "$copyright" \
    && [ -n "$licence_text" ] && [ "$licence_text" = "$(sed -n '/^Permission/,$p' "$source_dir/LICENSE")" ]; then
  pass "the copyright file is machine-readable and holds the MIT licence of LICENSE"
else
  fail "the copyright file is not machine-readable or its MIT licence differs from LICENSE"
fi

# The changelog's latest entry is this version's, signed by the package's maintainer.
changelog=$(gzip -dc "$root/usr/share/doc/sentry/changelog.gz" 2>/dev/null)
entry_version=$(sed -n '1s/^sentry (\([^)]*\)) .*/\1/p' <<<"$changelog")
signature=$(grep -m 1 '^ -- ' <<<"$changelog" | sed 's/^ -- \(.*>\)  .*/\1/')
if [ "$entry_version" = "$version" ] && [ "$signature" = "$(field Maintainer)" ]; then
  pass "the changelog's latest entry is $version, by $signature"
else
  fail "the changelog's latest entry is '$entry_version' by '$signature', not $version by $(field Maintainer)"
fi

# The installed resource is the compiled form of the shipped source, as the build's
# resource compiler makes it: its magic first, then the same bytes.
if [ "$(head -c 8 "$data/Sentry.uir" | od -An -tx1 | tr -d ' \n')" = 895549520d0a1a0a ] \
    && "$resource_compiler" "$source_dir/app/Sentry.uir" "$work/Sentry.uir" 2>"$work/compile.err" \
    && cmp -s "$data/Sentry.uir" "$work/Sentry.uir"; then
  pass "share/sentry/Sentry.uir is the compiled form of app/Sentry.uir"
else
  fail "share/sentry/Sentry.uir is not the compiled form of app/Sentry.uir $(cat "$work/compile.err")"
fi
cmp -s "$system_config" "$source_dir/app/sentry.toml" && pass "etc/sentry/sentry.toml is the shipped one" \
  || fail "etc/sentry/sentry.toml differs from app/sentry.toml"
# An administrator's change of the system configuration survives upgrades, and it holds a
# hash, never a password in the clear.
[ "$(dpkg-deb -I "$deb" conffiles)" = "/etc/sentry/sentry.toml" ] \
  && pass "/etc/sentry/sentry.toml is the package's one conffile" \
  || fail "the package's conffiles are '$(dpkg-deb -I "$deb" conffiles 2>&1)'"
if grep -q '^InitialPasswordHash = "\$y\$' "$system_config" && ! grep -q '^InitialPassword ' "$system_config"; then
  pass "the system configuration holds a yescrypt hash and no clear password"
else
  fail "the system configuration does not hold a hash alone"
fi
# Nothing of the build tree is fixed in what is installed: the files are found from
# where the executable is.
for file in "$bin" "$root/usr/bin/sentry-desktop"; do
  [ -f "$file" ] || continue
  if grep -q -F "$build_dir" "$file"; then
    fail "$(basename "$file") holds the build folder's path $build_dir"
  else
    pass "$(basename "$file") holds no path of the build folder"
  fi
done

# ---- The installed program

# Runs the installed program in a bare environment: no display, an empty home and
# configuration folder, standard input not a terminal.
home=$work/home
config_home=$work/config
mkdir -p "$home" "$config_home"
run_sentry() {
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$config_home" LANG=C.UTF-8 \
    "$bin" "$@" </dev/null >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}
# expect_run STATUS STDOUT STDERR WHAT
expect_run() {
  if [ "$status" = "$1" ] && [ "$out" = "$2" ] && [ "$err" = "$3" ]; then
    pass "$4"
  else
    fail "$4: status $status (wanted $1)"
    printf '    stdout: %s\n    wanted: %s\n    stderr: %s\n    wanted: %s\n' "$out" "$2" "$err" "$3"
  fi
}

usage="Usage: sentry [--config FILE] [--frontend auto|terminal|desktop] [-h|--help] [-V|--version]"
# The usage's other forms, after its first line.
usage_rest="       sentry --set-password [--config FILE]
       sentry --hash-password"

run_sentry --version
expect_run 0 "sentry $version" "" "sentry --version prints the package's version"

run_sentry --help
help=$out
if [ "$status" = 0 ] && [ "$(head -n 1 <<<"$help")" = "$usage" ] && [ -z "$err" ]; then
  pass "sentry --help prints the usage and the options"
else
  fail "sentry --help: status $status, first line '$(head -n 1 <<<"$help")', stderr '$err'"
fi

# The installed program finds its installed catalogue: in a Korean locale, which localedef
# builds here since the machine may have none, its help is Korean.
if ! command -v localedef >/dev/null 2>&1; then
  echo "note: localedef is missing, so the Korean help of the installed program is not checked"
elif mkdir -p "$work/locales" && localedef -f UTF-8 -i ko_KR "$work/locales/ko_KR.UTF-8" >"$work/localedef.log" 2>&1; then
  korean_usage="사용법: sentry [--config 파일] [--frontend auto|terminal|desktop] [-h|--help] [-V|--version]"
  korean_help=$(env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$config_home" LANG=ko_KR.UTF-8 \
    LOCPATH="$work/locales" "$bin" --help </dev/null 2>&1)
  [ "$(head -n 1 <<<"$korean_help")" = "$korean_usage" ] \
    && pass "in a Korean locale sentry --help is Korean, from the installed catalogue" \
    || fail "in a Korean locale sentry --help begins '$(head -n 1 <<<"$korean_help")'"
else
  fail "localedef cannot build ko_KR.UTF-8: $(cat "$work/localedef.log")"
fi

run_sentry --frontend=window
expect_run 2 "" "sentry: unknown front end 'window' (auto, terminal or desktop)
$usage
$usage_rest" "a wrong option value ends with status 2 and the usage"

# The system configuration is found under the root and accepted, with one line saying
# that its password is public and how the user sets one; the run then stops only
# because standard input is no terminal.
run_sentry --frontend terminal
expect_run 255 "" "sentry: $system_config holds the shipped password, which is public: set your own with sentry --set-password (it writes $config_home/sentry/sentry.toml)
sentry: the terminal user interface cannot start: standard input and output are not both terminals" \
  "the installed configuration is read with its notice; without a terminal the program cannot start (255)"

# A configuration that is there but wrong is reported under its installed path.
cp "$system_config" "$work/shipped.toml"
echo "InitialPasswordHash = 7" >"$system_config"
run_sentry --frontend terminal
expect_run 255 "" "sentry: $system_config:1:23: InitialPasswordHash is not a text (found integer)" \
  "a wrong installed configuration is named by its path under the root"

# Without one, the lookup names every place it tried, in order, all of them under the
# root or the user's folder.
rm "$system_config"
run_sentry --frontend terminal
expect_run 255 "" "sentry: no configuration file found (looked for $config_home/sentry/sentry.toml, $root/usr/bin/sentry.toml, $system_config)" \
  "the configuration lookup: user's, beside the program, the system's"
cp "$work/shipped.toml" "$system_config"

# The shipped password, which the README states.
password=kq

# In a terminal the installed program loads its panel from the installed resource,
# takes the shipped password and ends with 0 after Close.
t() { tmux -u -S "$tmux_socket" -f /dev/null "$@"; }
wait_for_screen() {
  local tries
  for tries in $(seq 200); do
    screen=$(t capture-pane -p -t pkg 2>/dev/null)
    if grep -q -F -- "$1" <<<"$screen"; then
      if [ $# -lt 2 ] || ! grep -q -F -- "$2" <<<"$screen"; then return 0; fi
    fi
    sleep 0.1
  done
  return 1
}
if need tmux; then
  cat >"$work/terminal.sh" <<EOF
env -i TERM="\$TERM" PATH=/usr/bin:/bin HOME='$home' XDG_CONFIG_HOME='$config_home' LANG=C.UTF-8 \\
  '$bin' --frontend terminal
echo "EXIT=\$?"
exec sleep 600
EOF
  t new-session -d -s pkg -x 100 -y 30 sh "$work/terminal.sh"
  match="패스워드가 일치 합니다."
  if ! wait_for_screen "닫기"; then
    fail "the installed program shows no panel in the terminal"
    echo "$screen" | sed 's/^/    /'
  else
    t send-keys -t pkg -l "$password"
    t send-keys -t pkg Enter
    if ! wait_for_screen "$match"; then
      fail "the shipped password does not log in"
      echo "$screen" | sed 's/^/    /'
    else
      t send-keys -t pkg Enter
      wait_for_screen "닫기" "$match"
      # Shift+Tab from the login field wraps round to Close.
      t send-keys -t pkg BTab Enter
      if wait_for_screen "EXIT=0"; then
        pass "in a terminal: the installed panel, the shipped password logs in, Close ends with 0"
      else
        fail "Close did not end the program with 0"
        echo "$screen" | sed 's/^/    /'
      fi
    fi
  fi
  t kill-server 2>/dev/null
fi

# On a display the installed program becomes the window program beside it; SIGTERM
# then ends it by that signal, as the caller sees it.
if [ "$with_module" = 1 ] && need Xvfb && need xdotool; then
  # Xvfb picks a free display number itself and writes it to descriptor 3, so servers
  # other tests start at the same time never ask for the same one; like theirs, it keeps
  # no TCP port and does not reset when its last client leaves.
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for tries in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  display=:$(tr -d '\n' <"$work/display")
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$config_home" LANG=C.UTF-8 DISPLAY="$display" \
    "$bin" --frontend desktop </dev/null >/dev/null 2>"$work/desktop.err" &
  desktop_pid=$!
  # The visible window titled exactly $1 on the display, waiting while the program runs;
  # "" when none comes.
  window_titled() {
    local found=""
    for tries in $(seq 200); do
      kill -0 "$desktop_pid" 2>/dev/null || break
      found=$(DISPLAY=$display xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
      [ -n "$found" ] && break
      sleep 0.1
    done
    echo "$found"
  }
  # Standard error is a file: the notice of the shipped password shows in a window first,
  # and the panel comes once it is closed.
  notice=$(window_titled "Sentry: notice")
  if [ -z "$notice" ]; then
    fail "the installed program shows no notice window on $display: $(cat "$work/desktop.err")"
  else
    pass "on a display: the shipped password's notice shows in a window"
    DISPLAY=$display xdotool windowfocus --sync "$notice" key Return
  fi
  window=$(window_titled "Sentry")
  if [ -z "$window" ]; then
    fail "the installed program opens no window on $display: $(cat "$work/desktop.err")"
  else
    kill -TERM "$desktop_pid"
    wait "$desktop_pid"
    status=$?
    [ "$status" = 143 ] && pass "on a display: the window opens from bin/sentry-desktop; SIGTERM ends it as 143" \
      || fail "after SIGTERM the program ended with $status, not 143: $(cat "$work/desktop.err")"
  fi
  desktop_pid=""
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
fi

# ---- The desktop entry

entry=$root/usr/share/applications/sentry.desktop
if need desktop-file-validate; then
  validation=$(desktop-file-validate "$entry" 2>&1)
  [ $? = 0 ] && [ -z "$validation" ] && pass "desktop-file-validate accepts the entry without a remark" \
    || fail "desktop-file-validate: $validation"
fi
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Type)" = Application ] || fail "Type is '$(key Type)'"
[ "$(key Exec)" = sentry ] && [ -x "$root/usr/bin/$(key Exec)" ] || fail "Exec '$(key Exec)' is not the installed program"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$(key Icon).svg" ] || fail "Icon '$(key Icon)' is not the installed icon"
[ "$(key Terminal)" = false ] || fail "Terminal is '$(key Terminal)'"
[ -n "$(key Name)" ] && [ -n "$(key Categories)" ] || fail "Name or Categories is missing"
# Name[ko] is written in Hangul (UTF-8 lead bytes 0xEA to 0xED).
LC_ALL=C grep -q $'^Name\\[ko\\]=.*[\xea-\xed]' "$entry" || fail "Name[ko] is missing or not in Hangul"
pass "the entry: Exec=$(key Exec), Icon=$(key Icon), Terminal=$(key Terminal), Name[ko]=$(key 'Name\[ko\]'), Categories=$(key Categories)"

# ---- The man page

page=$root/usr/share/man/man1/sentry.1.gz
if gzip -t "$page" 2>/dev/null; then
  pass "the man page is compressed"
else
  fail "the man page is not a gzip file"
fi
source_page=$(gzip -dc "$page")
LC_ALL=C grep -q '[^[:print:][:space:]]' <<<"$source_page" && fail "the man page holds bytes that are not ASCII"
grep '^\.TH' <<<"$source_page" | grep -q '@' && fail "the man page's title still holds a placeholder"

if need groff; then
  groff_warnings=$(groff -ww -man -Tutf8 -z <<<"$source_page" 2>&1)
  [ -z "$groff_warnings" ] && pass "groff -ww renders the page without a warning" \
    || fail "groff -ww: $groff_warnings"
  # Plain text, one paragraph to a line and nothing hyphenated, to compare with --help.
  plain=$(groff -man -Tascii -P-cbou -rLL=400n -rHY=0 <<<"$source_page" 2>/dev/null)
  synopsis=$(awk '/^SYNOPSIS/ { getline; print; exit }' <<<"$plain" | tr -s ' ' | sed 's/^ //')
  [ "Usage: $synopsis" = "$usage" ] && pass "the synopsis is the usage line of --help" \
    || fail "the synopsis '$synopsis' is not the usage line '${usage#Usage: }'"
fi
if need man; then
  rendered=$(MANPAGER=cat MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.err")
  man_status=$?
  if [ $man_status = 0 ] && [ ! -s "$work/man.err" ] && grep -q "^SENTRY(1)" <<<"$rendered"; then
    pass "man -l renders the page without a warning"
  else
    fail "man -l: status $man_status: $(cat "$work/man.err")"
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" ENVIRONMENT SECURITY EXAMPLES; do
    grep -q "^$section\$" <<<"$rendered" || fail "the man page has no $section section"
  done
  grep -q -F "sentry $version" <<<"$rendered" || fail "the man page does not name version $version"
fi

# The options of the man page are those of --help, word for word: each .TP entry of
# OPTIONS (tag, then its text) against each option of the help (tag, then its text).
options_of_help() {
  awk '
    /^  -/ { if (entry != "") print entry
             sub(/^  /, ""); tag = $0; sub(/  .*/, "", tag)
             text = substr($0, length(tag) + 1); sub(/^ +/, "", text)
             entry = tag " | " text; next }
    /^      +[^ ]/ && entry != "" { sub(/^ +/, ""); entry = entry " " $0 }
    END { if (entry != "") print entry }' <<<"$help"
}
options_of_page() {
  awk '
    /^\.SH / { in_options = ($0 == ".SH OPTIONS"); next }
    !in_options { next }
    /^\.TP/ { if (entry != "") print entry; want_tag = 1; entry = ""; next }
    want_tag { tag = $0; sub(/^\.B[I]? /, "", tag); gsub(/"/, "", tag); gsub(/\\-/, "-", tag)
               gsub(/  +/, " ", tag); entry = tag " |"; want_tag = 0; next }
    entry != "" { entry = entry " " $0 }
    END { if (entry != "") print entry }' <<<"$source_page"
}
help_options=$(options_of_help)
page_options=$(options_of_page)
if [ -n "$help_options" ] && [ "$help_options" = "$page_options" ]; then
  pass "the man page's options are those of --help, word for word:"
  echo "$help_options" | sed 's/^/    /'
else
  fail "the man page's options differ from --help"
  diff <(echo "$help_options") <(echo "$page_options") | sed 's/^/    /'
fi

# ---- The icon

icon=$root/usr/share/icons/hicolor/scalable/apps/sentry.svg
if command -v xmllint >/dev/null 2>&1; then
  root_element=$(xmllint --xpath 'concat(local-name(/*), " ", namespace-uri(/*), " ", /*/@viewBox)' "$icon" 2>&1)
  [ "$root_element" = "svg http://www.w3.org/2000/svg 0 0 48 48" ] \
    && pass "the icon is well-formed SVG on a 48 px grid (xmllint)" \
    || fail "the icon: $root_element"
else
  # Without xmllint: an XML declaration, one svg element in the SVG namespace, closed.
  if head -n 1 "$icon" | grep -q '^<?xml ' && grep -q '<svg xmlns="http://www.w3.org/2000/svg"' "$icon" \
      && [ "$(tail -n 1 "$icon")" = "</svg>" ] && [ "$(grep -c '<svg' "$icon")" = 1 ]; then
    pass "the icon looks like SVG (xmllint is not installed for a full check)"
  else
    fail "the icon is not an SVG document"
  fi
fi

echo
if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "every check passed"
