#!/bin/sh
# Runs the given command in network and mount namespaces of its own (root, or an unprivileged user namespace) whose
# resolver asks only 127.0.0.1, where the test itself listens for the queries and never answers them.
set -e
exec unshare -n -m -- sh -c 'ip link set lo up
conf=$(mktemp)
printf "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n" > "$conf"
mount --bind "$conf" /etc/resolv.conf
rm -f "$conf"
exec "$@"' sh "$@"
