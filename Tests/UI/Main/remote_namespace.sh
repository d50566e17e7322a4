#!/bin/sh
# Runs the given command in a network namespace of its own (root, or an unprivileged user namespace) whose loopback
# device also carries 10.0.0.5 and 192.168.1.20, the private addresses the phone remote's tests expect.
set -e
exec unshare -n -- sh -c 'ip link set lo up && ip addr add 10.0.0.5/32 dev lo && ip addr add 192.168.1.20/32 dev lo &&
exec "$@"' sh "$@"
