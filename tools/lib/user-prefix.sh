# The health of the launcher's Wine prefix ($WINEPREFIX), sourced by
# ./halvorix. The checks read it from outside; the work that writes
# (prefix_maintenance) runs in a sandbox where only the prefix is writable,
# and follows no link out of it either.

# The file that marks a prefix the launcher made; it takes no other folder.
prefix_mark=.halvorix-prefix
registry_header="WINE REGISTRY Version 2"
pending_value='"PendingFileRenameOperations"='

# mark_prefix: marks the (new or empty) prefix as the launcher's own.
mark_prefix() {
  # Outside the sandbox: whatever a call left at the name (a link) goes
  # first, so the mark is never written through it.
  rm -rf -- "${WINEPREFIX:?}/$prefix_mark"
  printf '%s\n' "A Wine prefix of ./halvorix's own: every run may stop its server, remove its drives and rebuild it." \
    >"$WINEPREFIX/$prefix_mark"
}
is_marked() { [ -f "$WINEPREFIX/$prefix_mark" ] && [ ! -L "$WINEPREFIX/$prefix_mark" ]; }

# prefix_damage: says why the prefix cannot start Wine (a link counts as
# missing), or fails when it can.
prefix_damage() {
  local windows=$WINEPREFIX/drive_c/windows file line
  if [ -L "$WINEPREFIX/drive_c" ] || [ -L "$windows" ] || [ ! -d "$windows" ]; then
    echo "no C:\\windows"; return 0
  fi
  for file in kernel32.dll ntdll.dll; do
    [ -f "$windows/system32/$file" ] && [ ! -L "$windows/system32/$file" ] ||
      { echo "no C:\\windows\\system32\\$file"; return 0; }
  done
  for file in system.reg user.reg userdef.reg; do
    [ -f "$WINEPREFIX/$file" ] && [ ! -L "$WINEPREFIX/$file" ] || { echo "no $file"; return 0; }
    line=
    IFS= read -r line <"$WINEPREFIX/$file" || true
    [ "$line" = "$registry_header" ] || { echo "$file is no Wine registry"; return 0; }
  done
  [[ $(update_stamp) =~ ^([0-9]+|disable)$ ]] || { echo "the update stamp .update-timestamp is damaged"; return 0; }
  return 1
}
# update_stamp: the stamp as Wine writes it, a number and CR LF, without the
# line end.
update_stamp() {
  local stamp=
  [ -f "$WINEPREFIX/.update-timestamp" ] && [ ! -L "$WINEPREFIX/.update-timestamp" ] &&
    { IFS= read -r stamp <"$WINEPREFIX/.update-timestamp" || true; }
  printf '%s\n' "${stamp%$'\r'}"
}
# has_pending: whether the registry holds deletions or renames left for the
# next start of Windows (wineboot carries them out at every start of Wine).
has_pending() { grep -qF "$pending_value" "$WINEPREFIX/system.reg" 2>/dev/null; }

# real_dir DIR: the component a link in the prefix would lead out through is
# replaced by a folder of the prefix.
real_dir() {
  { [ ! -L "$1" ] || rm -f "$1"; } && mkdir -p "$1"
}

# prefix_maintenance TASK...: in the sandbox, as the launcher's user. A task
# that cannot be carried out ends it with status 1, so that the launcher
# says the prefix could not be put in order rather than starting Wine on it.
#   rebuild            removes Wine's own parts, so that wineboot makes them anew
#   drop-pending       removes what another run left pending (see has_pending)
#   server-name        removes a "wineserver" file that names no server folder
#   tidy H_FOLDER      C: and H: only, no user folder linked out of the prefix
#   programs BIN       C:\halvorix holds the build's host and library
prefix_maintenance() {
  local dev=$WINEPREFIX/dosdevices users=$WINEPREFIX/drive_c/users entry file
  while [ $# -gt 0 ]; do
    case $1 in
      rebuild)
        { [ ! -L "$WINEPREFIX/drive_c" ] || rm -f "$WINEPREFIX/drive_c"; } &&
          rm -rf "$WINEPREFIX/drive_c/windows" "$dev" "$WINEPREFIX"/{system,user,userdef}.reg \
            "$WINEPREFIX/.update-timestamp" "$WINEPREFIX/wineserver" || return 1
        shift ;;
      drop-pending)
        if has_pending; then
          # The value and its continuation lines, each ending in a backslash.
          if ! awk -v value="$pending_value" '
              skip { skip = /\\$/; next }
              index($0, value) == 1 { skip = /\\$/; next }
              { print }' "$WINEPREFIX/system.reg" >"$WINEPREFIX/system.reg.new" ||
             ! mv -f "$WINEPREFIX/system.reg.new" "$WINEPREFIX/system.reg"; then
            rm -rf "$WINEPREFIX/system.reg.new"
            echo "halvorix: could not drop the deletions and renames an earlier run left pending" >&2
            return 1
          fi
          echo "halvorix: dropped the deletions and renames an earlier run left pending (made outside the launcher, or by a run that was stopped): their H: may be another folder" >&2
        fi
        shift ;;
      server-name)
        rm -rf "$WINEPREFIX/wineserver" || return 1
        shift ;;
      tidy)
        real_dir "$dev" || return 1
        for entry in "$dev"/?: "$dev"/?::; do
          [ -e "$entry" ] || [ -L "$entry" ] || continue
          case ${entry##*/} in
            c: | h:) ;;
            *) rm -rf "$entry" || return 1 ;;
          esac
        done
        [ "$(readlink "$dev/c:" || true)" = ../drive_c ] || { rm -rf "$dev/c:" && ln -s ../drive_c "$dev/c:"; } ||
          return 1
        [ "$(readlink "$dev/h:" || true)" = "$2" ] || { rm -rf "$dev/h:" && ln -s "$2" "$dev/h:"; } || return 1
        if [ -L "$WINEPREFIX/drive_c" ] || [ -L "$users" ]; then
          real_dir "$WINEPREFIX/drive_c" && real_dir "$users" || return 1
        fi
        if [ -d "$users" ]; then
          find "$users" -type l -print0 | while IFS= read -r -d '' entry; do
            rm -f "$entry" && mkdir -p "$entry" || exit 1
          done || return 1
        fi
        shift 2 ;;
      programs)
        real_dir "$WINEPREFIX/drive_c" && real_dir "$WINEPREFIX/drive_c/halvorix" || return 1
        for file in halvorix.exe Halvorix.dll; do
          entry=$WINEPREFIX/drive_c/halvorix/$file
          if [ -L "$entry" ] || [ ! -f "$entry" ] || [ "$2/$file" -nt "$entry" ]; then
            rm -rf "$entry" && cp "$2/$file" "$entry" || return 1
          fi
        done
        shift 2 ;;
      *) echo "prefix_maintenance: no task $1" >&2; return 2 ;;
    esac
  done
}
