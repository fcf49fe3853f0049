#!/bin/sh
# Makes the filter's log folder for the user CUPS runs filters as, so that jobs
# printed through the scheduler write their log:
#   install-log-folder.sh FOLDER USER GROUP
# The filter only writes into a folder that is a real directory owned by its own
# user and not writable by group or others, so a folder left by someone else is
# not taken over: a symlink, a non-directory, or a folder owned by another user
# than root or USER is reported and left alone. A folder made by root (the filter
# run by hand as root) is given to USER.
set -eu
dir=$1
user=$2
group=$3

if ! uid=$(id -u "$user" 2>/dev/null); then
  echo "log folder: no user $user; create $dir owned by the user CUPS runs filters as" >&2
  exit 0
fi
if [ -L "$dir" ] || { [ -e "$dir" ] && [ ! -d "$dir" ]; }; then
  echo "log folder: $dir exists and is not a directory; left alone" >&2
  exit 0
fi
if [ -d "$dir" ]; then
  owner=$(stat -c %u "$dir")
  if [ "$owner" != 0 ] && [ "$owner" != "$uid" ]; then
    echo "log folder: $dir belongs to user $owner; left alone" >&2
    exit 0
  fi
fi
mkdir -p "$dir"
chown -h "$user:$group" "$dir"
chmod 0755 "$dir"
echo "log folder: $dir owned by $user"
