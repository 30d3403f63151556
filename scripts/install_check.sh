#!/usr/bin/env bash
# Checks the per-user install on Linux as a user would meet it: `cmake --install BUILD --prefix P`
# into a fresh P (a stand-in for ~/.local), then
#   - every file is where the desktop, the manual and bash look for it;
#   - desktop-file-validate, appstreamcli validate --no-net and mandoc -T lint find nothing;
#   - bash, with bash-completion loading the installed completion on demand, completes
#     `perekod-cli rec` to recode and offers the encodings after `--from`;
#   - the installed perekod-cli recodes a file as iconv does, and the installed window, started
#     under Xvfb with a file as its argument, recodes it by F5 into its work file in P/bin/;
#   - `xargs rm < BUILD/install_manifest.txt` (the README's uninstall) leaves no file behind.
#
# Usage: scripts/install_check.sh [BUILD_DIR]   (default: build; perekod and perekod-cli built)
set -euo pipefail

if [[ -z ${PEREKOD_INSTALL_CHECK_BOUNDED:-} ]]; then
  PEREKOD_INSTALL_CHECK_BOUNDED=1 exec timeout --kill-after=10 300 "$0" "$@"
fi

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
x11_name=install_check.sh
x11_wait_s=20
# shellcheck source=scripts/x11_session.sh
source "$root/scripts/x11_session.sh"

for tool in desktop-file-validate appstreamcli mandoc iconv Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || x11_die "$tool is missing (scripts/deps.sh installs it)"
done
[[ -r /usr/share/bash-completion/bash_completion ]] ||
  x11_die "bash-completion is missing (scripts/deps.sh installs it)"

# The workspace's copy of the program is not used: the window runs from the install prefix.
x11_workspace perekod-install "$build/bin/perekod"
prefix=$x11_work/home/.local
x11_program=$prefix/bin/perekod
x11_work_file=$prefix/bin/'~~~!!~~~.txt'

cmake --install "$build" --prefix "$prefix" >"$x11_work/install.log" ||
  x11_die "cmake --install failed: $(cat "$x11_work/install.log")"

id=org.perekod.Perekod
share=$prefix/share
for file in bin/perekod bin/perekod-cli \
  "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
  "share/icons/hicolor/scalable/apps/$id.svg" "share/icons/hicolor/48x48/apps/$id.png" \
  "share/icons/hicolor/256x256/apps/$id.png" share/man/man1/perekod.1 share/man/man1/perekod-cli.1 \
  share/bash-completion/completions/perekod-cli; do
  [[ -s $prefix/$file ]] || x11_die "not installed: $file"
done
[[ -x $prefix/bin/perekod && -x $prefix/bin/perekod-cli ]] || x11_die "the programs are not executable"

# The validators: any word from them fails the check.
check_quiet() {
  local what=$1 out
  shift
  if ! out=$("$@" 2>&1) || [[ -n $out ]]; then x11_die "$what: $out"; fi
}
check_quiet desktop-file-validate desktop-file-validate "$share/applications/$id.desktop"
out=$(appstreamcli validate --no-net --no-color "$share/metainfo/$id.metainfo.xml" 2>&1) ||
  x11_die "appstreamcli validate: $out"
[[ $out == *"Validation was successful"* && $out != *[IWE]:* ]] || x11_die "appstreamcli validate: $out"
# From the manual's own folder, so that each page finds the other it refers to.
check_quiet "mandoc -T lint" bash -c 'cd "$1" && mandoc -T lint perekod.1 perekod-cli.1' _ \
  "$share/man/man1"

# The completion, loaded by bash-completion from the prefix as it would be from ~/.local/share.
completions=$(
  XDG_DATA_HOME=$share PATH=$prefix/bin:$PATH bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    { __load_completion perekod-cli || _comp_load perekod-cli; } 2>/dev/null || {
      echo "not loaded"
      exit 1
    }
    offer() {  # the words offered at the end of $1
      read -r -a COMP_WORDS <<<"$1"
      [[ $1 == *" " ]] && COMP_WORDS+=("")
      COMP_LINE=$1 COMP_POINT=${#1} COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMPREPLY=()
      _perekod_cli perekod-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      echo "$1|${COMPREPLY[*]}"
    }
    offer "perekod-cli rec"
    offer "perekod-cli recode --from "
    offer "perekod-cli recode --to=u"
    offer "perekod-cli translit --scheme i"
  ' 2>&1)
expected_completions="perekod-cli rec|recode
perekod-cli recode --from |auto koi8-r cp1251 windows-1251 cp866 ibm866 utf-8 utf8
perekod-cli recode --to=u|utf-8 utf8
perekod-cli translit --scheme i|iso9 icao"
[[ $completions == "$expected_completions" ]] ||
  x11_die "bash completion offered:
$completions
expected:
$expected_completions"

# Every command and option that perekod-cli's own help lists is in its manual page and is offered
# by the completion (a command's options after `perekod-cli COMMAND -`).
cli=$prefix/bin/perekod-cli
help_commands() {  # the command names under the help's "Команды:" heading
  "$cli" --help | awk '/^Команды:/ {on = 1; next} on && /^$/ {exit} on && /^  [a-z]/ {print $1}'
}
help_options() {  # every option name in the help of command $1 (none: the program's own)
  "$cli" ${1:+"$1"} --help | grep -oE '^  -[-a-zA-Z0-9,]+' | tr -d ' ' | tr ',' '\n' |
    sed 's/{.*//'
}
offered=$(
  XDG_DATA_HOME=$share bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    { __load_completion perekod-cli || _comp_load perekod-cli; } 2>/dev/null || exit 1
    for words in perekod-cli_- perekod-cli_ $(printf "perekod-cli_%s_- " "$@"); do
      words=${words//_/ }
      read -r -a COMP_WORDS <<<"$words"
      [[ $words == *" " ]] && COMP_WORDS+=("")
      COMP_LINE=$words COMP_POINT=${#words} COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMPREPLY=()
      _perekod_cli perekod-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      echo "${COMP_WORDS[1]:-}|${COMPREPLY[*]}"
    done
  ' _ $(help_commands) 2>&1)
manual=$share/man/man1/perekod-cli.1
commands_offered=$(grep '^|' <<<"$offered" || true)
missing=""
for command in "" $(help_commands); do
  if [[ -n $command ]]; then
    grep -qx "\.Cm $command" "$manual" || missing+=" manual:$command"
    [[ " ${commands_offered#|} " == *" $command "* ]] || missing+=" completion:$command"
  fi
  options_offered=$(grep "^${command:--}|" <<<"$offered" || true)
  for option in $(help_options "$command"); do
    # mdoc writes --name as "Fl \-name" and -x as "Fl x".
    if [[ $option == --* ]]; then pattern='Fl [\]'"${option#-}"'( |$)'; else pattern="Fl ${option#-}( |\$)"; fi
    grep -qE "$pattern" "$manual" || missing+=" manual:$command:$option"
    [[ " ${options_offered#*|} " == *" $option "* ]] || missing+=" completion:$command:$option"
  done
done
[[ -z $missing ]] || x11_die "perekod-cli's help names what the manual or the completion lacks:$missing"

# The installed command-line program, run from the prefix.
mkdir "$x11_work/files"
source_file=$x11_work/files/letter.txt
printf '\xf0\xd2\xc9\xd7\xc5\xd4, \xcd\xc9\xd2!\r\n' >"$source_file"  # "Привет, мир!" in KOI8-R
"$prefix/bin/perekod-cli" recode --mode koi2win "$source_file" -o "$x11_work/cli.txt"
iconv -f KOI8-R -t CP1251 "$source_file" | cmp -s - "$x11_work/cli.txt" ||
  x11_die "the installed perekod-cli did not recode as iconv"

# The installed window, given the file at start: F5 recodes it into the work file in the prefix.
x11_start "$x11_work"
x11_run_program "$source_file"
main=$x11_main
x11_wait_focus "$main"
xdotool key F5
box=$(x11_wait_window '^ПереКодировка\(файлов\)$')
x11_wait_focus "$box"
xdotool key Return
x11_wait_gone "$box"
cmp -s "$x11_work/cli.txt" "$x11_work_file" ||
  x11_die "the installed window did not write the recoded file into its work file $x11_work_file"
x11_close_program "$main"

# A prefix the user cannot write to: CMake's own message, and nothing half-installed. Run as an
# unprivileged user (root writes anywhere), when that user can read the build.
locked=$x11_work/locked
mkdir -m 555 "$locked"
as_user=()
if ((EUID == 0)); then as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups); fi
if "${as_user[@]}" test -r "$build/cmake_install.cmake"; then
  cp "$build/install_manifest.txt" "$x11_work/manifest.txt"
  if out=$("${as_user[@]}" cmake --install "$build" --prefix "$locked" 2>&1); then
    x11_die "cmake --install into a prefix that cannot be written succeeded: $out"
  fi
  [[ $out == *"cannot create directory: $locked/"* ]] || x11_die "unclear message for a locked prefix: $out"
  [[ -z $(ls -A "$locked") ]] || x11_die "a locked prefix got files: $(ls -A "$locked")"
  cp "$x11_work/manifest.txt" "$build/install_manifest.txt"
else
  echo "install_check.sh: the build is not readable by an unprivileged user; locked prefix not tried"
fi

# Uninstall as the README says: nothing the install made is left.
xargs rm <"$build/install_manifest.txt"
left=$(find "$prefix" -type f)
[[ -z $left ]] || x11_die "files left after uninstalling: $left"
echo "install_check.sh: all checks passed"
