#!/usr/bin/env bash
# The Korean catalogues against the code: every text the code marks for translation has a
# Korean translation that msgfmt takes (not fuzzy, not empty), and every translation keeps
# the {placeholders} of its English, which the code fills. A text whose English changed
# shows here as one without a translation.
set -uo pipefail
source_dir=${1:?usage: catalogue_test.sh SOURCE_DIR}
cd "$source_dir" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The domain, the function that translates its texts, and the folder of its code.
check_domain() {
  local domain=$1 keyword=$2 folder=$3
  local po=po/$domain/ko.po pot=$work/$domain.pot before=$failures
  mapfile -t sources < <(find "$folder" -name '*.cc' -o -name '*.h' | sort)
  if ! xgettext --language=C++ --from-code=UTF-8 --keyword= --keyword="$keyword" \
      --keyword=MarkedText --omit-header --sort-output -o "$pot" "${sources[@]}" 2>"$work/xgettext.err"; then
    fail "$domain: xgettext cannot read the code: $(cat "$work/xgettext.err")"
    return
  fi
  local marked=0
  [ -f "$pot" ] && marked=$(grep -c '^msgid "' "$pot")
  if [ "$marked" -gt 0 ] && ! msgcmp "$po" "$pot" >"$work/msgcmp.out" 2>&1; then
    fail "$domain: texts of the code without a Korean translation in $po:"
    sed 's/^/    /' "$work/msgcmp.out"
  fi
  if [ -n "$(msgattrib --only-fuzzy --no-obsolete "$po" 2>&1)" ]; then
    fail "$domain: $po holds fuzzy translations, which msgfmt leaves out"
  fi
  # msgexec gives each translation on standard input and its English in MSGEXEC_MSGID.
  msgexec -i "$po" bash -c '
    [ -z "$MSGEXEC_MSGID" ] && exit 0
    english=$(printf "%s" "$MSGEXEC_MSGID" | grep -o "{[a-z_]*}" | sort | tr "\n" " ")
    korean=$(grep -o "{[a-z_]*}" | sort | tr "\n" " ")
    if [ "$english" != "$korean" ]; then
      echo "placeholders [$english] became [$korean] in the translation of: $MSGEXEC_MSGID"
    fi' >"$work/placeholders.out" 2>&1
  if [ -s "$work/placeholders.out" ]; then
    fail "$domain: translations that lose or add a placeholder:"
    sed 's/^/    /' "$work/placeholders.out"
  fi
  [ "$failures" -eq "$before" ] && echo "ok: $domain: $marked marked texts, each translated with its placeholders"
}

check_domain sentry SentryText app
check_domain sentry-uirt RuntimeText uirt

[ "$failures" -eq 0 ] || exit 1
