#!/usr/bin/env bash
# tests/faults/save_faults.sh DRIVER SHIM ROW - one row of the save's fault table.
#
# Each row puts a document a.bin in a folder of its own, makes a save of new contents
# over it meet one fault, and checks the outcome. The only acceptable outcomes:
#   old   the old file byte for byte as it was, the error reported, no stray file;
#   new   the new file complete (and, where the fault came after it, the error reported
#         and marked committed: the save stands).
# A process killed during the save reports nothing; its old file must still be whole.
# In place (a folder that takes no new file) one more outcome is acceptable, and only when
# taking the written blocks back failed as well: the error says the file may hold part
# of the edits. A save in place killed part-way leaves its journal; the next open plays
# it back, and the old file is whole again.
# Rows that need what this machine cannot give exit 77 (skipped) and say why.
# Permission rows run as a user without privileges: root ignores permissions.
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: save_faults.sh DRIVER SHIM ROW" >&2
  exit 2
fi
DRIVER=$1
SHIM=$2
ROW=$3
SCRIPT=$(readlink -f "$0")
NOBODY=65534

WORK=$(mktemp -d /tmp/nokkura-faults.XXXXXX) || exit 2
chmod 755 "$WORK"
DIR=$WORK/d        # the document's folder; nothing else is put there
DOC=$DIR/a.bin
OLD=$WORK/old      # what a.bin held before the save
NEW=$WORK/new      # what the save writes
OUT=$WORK/out      # what the driver printed
STATE=$WORK/state  # XDG_STATE_HOME: the journals of saves in place go to $STATE/nokkura
JOURNALS=$STATE/nokkura
export XDG_STATE_HOME=$STATE
mkdir -p "$JOURNALS"
chmod 700 "$STATE" "$JOURNALS"
IMMUTABLE=
MOUNTED=

cleanup() {
  [ -n "$IMMUTABLE" ] && chattr -i -a "$DOC" 2>/dev/null
  [ -n "$MOUNTED" ] && umount "$DIR" 2>/dev/null
  chmod -R u+rwx "$WORK" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL [$ROW]: $*" >&2
  echo "  driver said: $(cat "$OUT" 2>/dev/null)" >&2
  echo "  folder holds: $(ls -A "$DIR" 2>/dev/null | tr '\n' ' ')" >&2
  exit 1
}
skip() {
  echo "SKIP [$ROW]: $*"
  exit 77
}
pass() {
  echo "ok [$ROW]: $*"
  exit 0
}

# The document and the new contents: random bytes, every value likely, of these sizes.
setup() {
  local old_size=$1 new_size=$2
  mkdir -p "$DIR"
  head -c "$old_size" /dev/urandom >"$OLD"
  head -c "$new_size" /dev/urandom >"$NEW"
  cp "$OLD" "$DOC"
  chmod 644 "$OLD" "$NEW" "$DOC"
}

# Runs the driver under the given prefix command (none, strace, setpriv, ...).
save() {
  "$@" "$DRIVER" "$DOC" "$NEW" >"$OUT" 2>"$WORK/err"
  STATUS=$?
}

strays() { ls -A "$DIR" | grep -vx 'a.bin'; }

expect_no_stray() {
  local s
  s=$(strays)
  [ -z "$s" ] || fail "stray files left in the folder: $s"
}

# The old file intact, the error (number matching the pattern) reported, no stray file.
expect_old() {
  local numbers=$1
  cmp -s "$DOC" "$OLD" || fail "the old file was changed (size now $(stat -c %s "$DOC" 2>/dev/null || echo gone))"
  grep -Eq "^error ($numbers):" "$OUT" || fail "expected error $numbers to be reported"
  ! grep -qx committed "$OUT" || fail "an error that left the old file was marked committed"
  expect_no_stray
}

# The new file complete; "saved" reported, or with a pattern that error.
expect_new() {
  local numbers=${1:-}
  cmp -s "$DOC" "$NEW" || fail "the new file is not complete"
  if [ -z "$numbers" ]; then
    grep -qx saved "$OUT" || fail "expected the save to succeed"
  else
    grep -Eq "^error ($numbers):" "$OUT" || fail "expected error $numbers to be reported"
    grep -qx committed "$OUT" || fail "the error after the file was saved is not marked committed"
  fi
  expect_no_stray
}

# In place, written back failed too: the error (pattern) says the file may hold part of
# the edits, and nothing else was left in the folder.
expect_damage_reported() {
  local numbers=$1
  grep -Eq "^error ($numbers):.*編集の一部" "$OUT" || fail "expected error $numbers saying the file may hold part of the edits"
  ! grep -qx committed "$OUT" || fail "a failed save in place was marked committed"
  expect_no_stray
}

# NEW as OLD with every bit of the byte at each given offset flipped.
edit() {
  cp "$OLD" "$NEW"
  local at b
  for at in "$@"; do
    b=$(od -An -tu1 -j "$at" -N1 "$OLD" | tr -d ' ')
    printf "\\$(printf %03o $((b ^ 255)))" | dd of="$NEW" bs=1 seek="$at" conv=notrunc status=none
  done
}

# The folder takes no new file, the file may be written, as a user without privileges:
# the save goes in place. Remembers the file's inode to show it was not replaced.
read_only_folder() {
  as_user
  INODE=$(stat -c %i "$DOC")
  chmod 555 "$DIR"
}
expect_same_file() {
  [ "$(stat -c %i "$DOC")" = "$INODE" ] || fail "the file was replaced, not written in place"
}

# The writes of the document's bytes a traced save made, as "offset+count" lines, from
# an strace log of its pwrite64 calls.
written() {
  sed -nE 's/^[0-9]+ +pwrite64\([0-9]+, .*, ([0-9]+), ([0-9]+)\) = ([0-9]+)$/\2+\3/p' "$WORK/trace"
}

# A killed save: no report; the old file whole.
expect_killed_old() {
  [ "$STATUS" -ge 128 ] || fail "the driver was not killed (status $STATUS)"
  [ ! -s "$OUT" ] || fail "a killed save reported something"
  cmp -s "$DOC" "$OLD" || fail "the old file was changed by the killed save"
}

# The journals left in the state folder, one name a line.
journals() { ls -A "$JOURNALS" 2>/dev/null; }
expect_no_journal() {
  local j
  j=$(journals)
  [ -z "$j" ] || fail "journals left in the state folder: $j"
}

# What the next open does first, as the user who saved: the interrupted saves played
# back. Its report goes to $WORK/recovered.
recover() {
  "${AS_USER[@]}" "$DRIVER" --recover >"$WORK/recovered" 2>&1 || fail "the recovery failed: $(cat "$WORK/recovered")"
}

need_root() {
  [ "$(id -u)" -eq 0 ] || skip "needs root ($1)"
}
need_strace() {
  command -v strace >/dev/null || skip "strace is not installed (scripts/install-deps installs it)"
}

# strace failing or killing the Nth call of one system call of the save.
inject() {
  local call=$1 action=$2 when=${3:-1}
  need_strace
  save strace -f -qq -o /dev/null -e "inject=$call:$action:when=$when"
}

# The unprivileged user must reach the driver: a checkout below a folder closed to
# others (root's home, 0700) keeps it out, and the row says so instead of failing.
nobody_runs_driver() {
  command -v setpriv >/dev/null || skip "setpriv is not installed (util-linux)"
  setpriv --reuid=$NOBODY --regid=$NOBODY --clear-groups -- test -x "$DRIVER" ||
    skip "user $NOBODY cannot run the driver $DRIVER (a folder on its way is closed to others)"
}

# A user without privileges: root through setpriv, anyone else as themselves.
AS_USER=()
as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    nobody_runs_driver
    chown -R "$NOBODY:$NOBODY" "$DIR" "$STATE"
    AS_USER=(setpriv --reuid=$NOBODY --regid=$NOBODY --clear-groups --)
  fi
}

# Runs the named inner row inside a private mount namespace, where it mounts its own
# tmpfs; its checks run in there too, where the tmpfs is seen.
in_namespace() {
  need_root "a private mount namespace with a tmpfs"
  command -v unshare >/dev/null || skip "unshare is not installed (util-linux)"
  unshare -m --propagation private true 2>/dev/null || skip "unshare -m is not permitted here"
  unshare -m --propagation private bash "$SCRIPT" "$DRIVER" "$SHIM" "$1"
  exit $?
}
mount_tmpfs() {
  mkdir -p "$DIR"
  mount -t tmpfs -o "$1" nokkura-faults "$DIR" || fail "could not mount a tmpfs ($1)"
  MOUNTED=1
}

# ---------------------------------------------------------------- the rows

row_full_disk() { in_namespace inner_full_disk; }
inner_full_disk() {
  mount_tmpfs size=256k,mode=755
  setup 16384 1048576
  save
  expect_old 61
  pass "full file system: old file intact, error 61"
}

row_no_free_inode() { in_namespace inner_no_free_inode; }
inner_no_free_inode() {
  mount_tmpfs size=4m,nr_inodes=2,mode=755   # the folder and a.bin: no inode for a new file
  setup 4096 4096
  save
  expect_old 61
  pass "no inode for a new file: old file intact, error 61"
}

row_file_size_limit() {
  setup 4096 65536
  # 16 blocks of 1024 bytes: the first write is cut short, the next one fails.
  save bash -c 'ulimit -f 16 && exec "$@"' limit
  expect_old '57|61'
  pass "file-size limit (short write, SIGXFSZ ignored): old file intact, error reported"
}

row_short_writes() {
  setup 4096 300000
  save env LD_PRELOAD="$SHIM" NOKKURA_WRITE_MAX=777
  expect_new
  pass "every write cut short: the save goes on, new file complete"
}

row_write_error() {
  setup 4096 8192
  inject pwrite64 error=EIO
  expect_old 57
  pass "write fails with EIO: old file intact, error 57"
}

row_fsync_error() {
  setup 4096 8192
  inject fsync error=EIO
  expect_old 57
  pass "fsync of the new file fails: old file intact, error 57"
}

row_name_error() {
  setup 4096 8192
  inject linkat error=ENOSPC
  expect_old 61
  pass "naming the new file fails (no room in the folder): old file intact, error 61"
}

row_no_proc() {
  setup 4096 8192
  # Without /proc an unnamed file cannot be given a name: a named one is written instead.
  inject linkat error=ENOENT
  expect_new
  pass "unnamed file cannot be named: written again under a temporary name, new file complete"
}

row_rename_error() {
  setup 4096 8192
  inject renameat error=EIO
  expect_old 57
  pass "rename fails: old file intact, error 57, temporary file removed"
}

row_folder_sync_error() {
  setup 4096 8192
  inject fsync error=EIO 2
  expect_new 57
  pass "fsync of the folder fails after the rename: new file complete, error 57 reported, the save stands"
}

row_killed_at_write() {
  setup 4096 8192
  inject pwrite64 signal=SIGKILL
  expect_killed_old
  expect_no_stray
  pass "killed at the write: old file intact, nothing left (the new file had no name)"
}

row_killed_at_fsync() {
  setup 4096 8192
  inject fsync signal=SIGKILL
  expect_killed_old
  expect_no_stray
  pass "killed at the fsync: old file intact, nothing left"
}

row_killed_at_rename() {
  setup 4096 8192
  inject renameat signal=SIGKILL
  expect_killed_old
  local left
  left=$(strays)
  [ "$(echo "$left" | wc -w)" -le 1 ] || fail "more than one file left: $left"
  if [ -n "$left" ]; then
    case "$left" in .a.bin.nokkura-*) ;; *) fail "unexpected file left: $left" ;; esac
    cmp -s "$DIR/$left" "$NEW" || fail "the file left is not the complete new contents"
  fi
  # The next save of the document clears what the killed one left.
  save
  expect_new
  pass "killed at the rename: old file intact; the hidden new file it left is removed by the next save"
}

row_read_only_file() {
  setup 4096 8192
  chmod 444 "$DOC"
  as_user
  save "${AS_USER[@]}"
  expect_old 75
  pass "read-only file in a writable folder, as a user without privileges: not replaced, error 75"
}

row_read_only_folder() {
  setup 4096 4096
  read_only_folder
  save "${AS_USER[@]}"
  expect_new
  expect_same_file
  pass "read-only folder, writable file: written in place and synced, new file complete"
}

row_read_only_folder_and_file() {
  setup 4096 8192
  chmod 444 "$DOC"
  as_user
  chmod 555 "$DIR"
  save "${AS_USER[@]}"
  expect_old 75
  pass "read-only folder and file: error 75, old file intact"
}

# In place only the blocks that differ are written: one block for a byte near the start
# and one, the file's last and shorter one, for a byte near its end.
row_in_place_edits_near_start_and_end() {
  need_strace
  local size=8388351 near_end=8388348
  setup $size $size
  edit 100 $near_end
  read_only_folder
  save strace -f -qq -o "$WORK/trace" -e trace=pwrite64 "${AS_USER[@]}"
  expect_new
  expect_same_file
  local expected
  expected=$(printf '%s\n' "0+4096" "$((near_end / 4096 * 4096))+$((size - near_end / 4096 * 4096))")
  [ "$(written)" = "$expected" ] || fail "expected only the two changed blocks written ($(echo $expected)), wrote: $(written | tr '\n' ' ')"
  pass "one byte changed near the start and one near the end of $size bytes: two blocks written in place"
}

# The edits: block 0, and blocks 2 to 5 in one range. Every write takes 1000 bytes at
# most, so the range of blocks 2 to 5 is written in several calls; the 8th call is the
# third of that range.
in_place_edits() {
  setup 65536 65536
  edit 100 8192 12288 16384 20480
  read_only_folder
}
SHORT=(env LD_PRELOAD="$SHIM" NOKKURA_WRITE_MAX=1000)

row_in_place_write_fails_part_way() {
  need_strace
  in_place_edits
  save strace -f -qq -o /dev/null -e inject=pwrite64:error=EIO:when=8 "${AS_USER[@]}" "${SHORT[@]}"
  expect_old 57
  expect_same_file
  pass "in place, a write fails part-way through a range, once: the blocks written are taken back, old file intact, error 57"
}

row_in_place_write_fails_for_good() {
  need_strace
  in_place_edits
  save strace -f -qq -o /dev/null -e inject=pwrite64:error=EIO:when=8+ "${AS_USER[@]}" "${SHORT[@]}"
  expect_damage_reported 57
  expect_same_file
  # Its journal stays; once the program has ended, the next open takes the save back.
  recover
  cmp -s "$DOC" "$OLD" || fail "after the next open the file is not the old one"
  expect_no_journal
  pass "in place, every write fails from part-way on: cannot be taken back, error 57 says the file may hold part of the edits; the next open takes it back"
}

# The journal's fsync is the first, its folder's the second: the file's own is the third.
row_in_place_sync_error() {
  need_strace
  in_place_edits
  save strace -f -qq -o /dev/null -e inject=fsync:error=EIO:when=3 "${AS_USER[@]}"
  expect_old 57
  expect_same_file
  pass "in place, the fsync fails once: the blocks are taken back and synced, old file intact, error 57"
}

row_in_place_sync_fails_for_good() {
  need_strace
  in_place_edits
  save strace -f -qq -o /dev/null -e inject=fsync:error=EIO:when=3+ "${AS_USER[@]}"
  expect_damage_reported 57
  recover
  cmp -s "$DOC" "$OLD" || fail "after the next open the file is not the old one"
  expect_no_journal
  pass "in place, every fsync of the file fails: error 57 says the file may hold part of the edits; the next open takes it back"
}

# Two changed blocks, 100 and 40000, of a file whose folder takes no new file: a save in
# place, killed by strace at the call the injection names.
in_place_killed_at() {
  need_strace
  setup 65536 65536
  edit 100 40000
  read_only_folder
  save strace -f -qq -o /dev/null -e "inject=$1:signal=SIGKILL" "${AS_USER[@]}"
  [ "$STATUS" -ge 128 ] || fail "the driver was not killed (status $STATUS)"
}

# Killed between the two changed blocks: the first one is new, the rest old, and the
# journal stays. The next open plays it back: the old file, byte for byte.
row_in_place_killed_at_write() {
  in_place_killed_at pwrite64:when=2
  cp "$OLD" "$WORK/expected"
  dd if="$NEW" of="$WORK/expected" bs=4096 count=1 conv=notrunc status=none
  cmp -s "$DOC" "$WORK/expected" || fail "the file holds more than the old bytes and the first changed block"
  [ "$(journals | wc -l)" = 1 ] || fail "expected the journal of the killed save, found: $(journals | tr '\n' ' ')"
  recover
  grep -qx "taken back $DOC" "$WORK/recovered" || fail "the recovery did not take the save back: $(cat "$WORK/recovered")"
  cmp -s "$DOC" "$OLD" || fail "after the next open the file is not the old one"
  expect_same_file
  expect_no_stray
  expect_no_journal
  pass "in place, killed at the second block's write: the next open takes the save back, old file intact"
}

# Killed after the file was synced, before its journal went: the file is exactly the new
# one, so the save had finished. The next open keeps it, removes the journal, and says
# nothing.
row_in_place_killed_before_the_journal_goes() {
  in_place_killed_at unlinkat
  cmp -s "$DOC" "$NEW" || fail "the file was not patched before the kill"
  recover
  [ ! -s "$WORK/recovered" ] || fail "the recovery reported something: $(cat "$WORK/recovered")"
  cmp -s "$DOC" "$NEW" || fail "after the next open the file is not the new one"
  expect_same_file
  expect_no_journal
  pass "in place, killed before its journal was removed: the save had finished; the next open keeps it and removes the journal"
}

# Killed while the journal is written: nothing was patched; the next open removes the
# journal's unfinished file and reports nothing.
row_in_place_killed_at_the_journal() {
  in_place_killed_at write
  cmp -s "$DOC" "$OLD" || fail "the file was changed before its journal was complete"
  recover
  [ ! -s "$WORK/recovered" ] || fail "the recovery reported something: $(cat "$WORK/recovered")"
  cmp -s "$DOC" "$OLD" || fail "the old file was changed"
  expect_no_journal
  pass "in place, killed while writing the journal: old file intact, the unfinished journal removed at the next open"
}

# The journal cannot be written (its folder is not the user's to write): nothing is
# patched, the error says why, the edits are kept by the caller.
row_in_place_journal_cannot_be_written() {
  setup 65536 65536
  edit 100 40000
  read_only_folder
  chmod 555 "$JOURNALS"
  save "${AS_USER[@]}"
  expect_old 75
  grep -q "中断に備える記録" "$OUT" || fail "the error does not say the journal could not be written"
  expect_same_file
  expect_no_journal
  pass "in place, the journal cannot be written: nothing patched, old file intact, error 75"
}

# Save As onto an existing file of another length in such a folder: the length is set.
row_in_place_onto_longer_file() {
  setup 10000 3000
  read_only_folder
  save "${AS_USER[@]}"
  expect_new
  expect_same_file
  pass "in place onto a longer file: cut to the new length, new file complete"
}

row_in_place_onto_shorter_file() {
  setup 3000 10000
  read_only_folder
  save "${AS_USER[@]}"
  expect_new
  expect_same_file
  pass "in place onto a shorter file: grown to the new length, new file complete"
}

row_in_place_length_change_fails() {
  need_strace
  setup 10000 3000
  read_only_folder
  save strace -f -qq -o /dev/null -e inject=ftruncate:error=EIO:when=1 "${AS_USER[@]}"
  expect_old 57
  expect_same_file
  pass "in place onto a longer file, setting the length fails: blocks taken back, old file intact, error 57"
}

# The file grows past a file-size limit of 16 KiB while its journal stays below it: the
# old file's last block and the new one after it are all that changes, so the journal
# holds some 7 KiB and the patch itself meets the limit (a short write, then EFBIG).
row_in_place_file_size_limit() {
  setup 15000 15000
  cp "$OLD" "$NEW"
  head -c 2000 /dev/urandom >>"$NEW"
  read_only_folder
  save bash -c 'ulimit -f 16 && exec "$@"' limit "${AS_USER[@]}"
  expect_old '57|61'
  grep -q "ファイルは元のままです" "$OUT" || fail "the patch did not meet the limit (the journal did?)"
  ! grep -q "中断に備える記録" "$OUT" || fail "the journal met the limit, not the patch"
  expect_same_file
  expect_no_journal
  pass "in place onto a shorter file under a file-size limit: the patch is cut short, taken back to the old length, old file intact"
}

row_sticky_folder() {
  need_root "a file of another user in a sticky folder"
  nobody_runs_driver
  setup 4096 4096
  chmod 666 "$DOC"
  chmod 1777 "$DIR"
  chown -R "$NOBODY:$NOBODY" "$STATE"  # the journal of the save in place is nobody's
  local inode
  inode=$(stat -c %i "$DOC")
  # The folder takes our new file, but only the owner may replace a file there.
  save setpriv --reuid=$NOBODY --regid=$NOBODY --clear-groups --
  expect_new
  [ "$(stat -c %i:%u "$DOC")" = "$inode:0" ] || fail "the file was replaced, not written in place"
  pass "someone else's writable file in a sticky folder: written in place, owner kept"
}

row_immutable_file() {
  need_root "chattr +i"
  command -v chattr >/dev/null || skip "chattr is not installed (e2fsprogs)"
  setup 4096 8192
  chattr +i "$DOC" 2>/dev/null || skip "the file system of $WORK does not support chattr +i"
  IMMUTABLE=1
  save
  expect_old 75
  pass "immutable file: not replaced, error 75"
}

row_append_only_file() {
  need_root "chattr +a"
  command -v chattr >/dev/null || skip "chattr is not installed (e2fsprogs)"
  setup 4096 8192
  chattr +a "$DOC" 2>/dev/null || skip "the file system of $WORK does not support chattr +a"
  IMMUTABLE=1
  save
  expect_old 75
  pass "append-only file: not replaced, error 75"
}

row_vanished_folder() {
  setup 4096 8192
  rm -rf "$DIR"
  save
  grep -Eq '^error (53|76):' "$OUT" || fail "expected error 53 or 76 to be reported"
  [ ! -e "$DIR" ] || fail "the folder came back"
  pass "the folder is gone: error reported, nothing created"
}

# ---------------------------------------------------------------- run the row

[ -x "$DRIVER" ] || { echo "no driver $DRIVER" >&2; exit 2; }
if ! declare -F "row_$ROW" >/dev/null && ! declare -F "$ROW" >/dev/null; then
  echo "no row $ROW" >&2
  exit 2
fi
if declare -F "row_$ROW" >/dev/null; then "row_$ROW"; else "$ROW"; fi
