# shellcheck shell=bash disable=SC2034
# Sourced by the scripts that run 32-bit x86 programs natively (wine's 32-bit
# loader, the i386 Linux tests). An enabled binfmt_misc entry that hands i386
# programs to an emulator catches those programs too: wine's 32-bit programs
# then fail ("Application could not be started"), a wine prefix made
# meanwhile never runs one, and the i386 tests run emulated. Where there is
# such an entry, "${native[@]}" COMMAND... runs the command in a namespace
# with an empty binfmt_misc of its own (Linux 6.7 and later); the machine's
# entries are left as they are. Sets:
#   i386_entry   the name of such an entry, empty when there is none
#   native       the words to put before a command, none when no entry is in the way
i386_entry=
native=()
if [ -e /proc/sys/fs/binfmt_misc/status ]; then
  for entry in /proc/sys/fs/binfmt_misc/*; do
    case ${entry##*/} in register | status) continue ;; esac
    # ELF32, little endian, e_machine EM_386, as such entries match.
    if grep -qx enabled "$entry" 2>/dev/null && grep -q '^magic 7f454c4601010100000000000000000002000300' "$entry"; then
      i386_entry=${entry##*/}
    fi
  done
  unset entry
fi
if [ -n "$i386_entry" ]; then
  native=(unshare --user --map-root-user --mount sh -c
    'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc && exec "$@"' sh)
fi
