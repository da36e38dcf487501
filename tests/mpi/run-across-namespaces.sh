#!/usr/bin/env bash
# Runs packed-factorizer-mpi on two test hosts made here as network namespaces, joined by a
# bridge through veth pairs on a subnet of their own, with TCP between them, and leaves its
# standard output, standard error and files in WORK_DIRECTORY. Removes the namespaces and the
# bridge on every way out. Exit status 77 when the kernel or the user may not make namespaces.
#
# Usage: run-across-namespaces.sh MPIRUN WORK_DIRECTORY NUM_PROCESSES PROGRAM [ARGUMENT]...
set -uo pipefail
mpirun=$1 work=$2 numProcesses=$3
shift 3

# Names unique to this run (interface names have at most 15 characters), a random subnet.
tag=$(printf 'fz%04x%04x' $(($$ % 65536)) $RANDOM)
hosts=("${tag}a" "${tag}b")
bridge="${tag}br"
subnet="10.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1))"
cleanup() {
  for host in "${hosts[@]}"; do ip netns delete "$host" 2>/dev/null; done
  ip link delete "$bridge" 2>/dev/null
  return 0
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

if ! ip netns add "${hosts[0]}" 2>/dev/null; then
  echo "network namespaces are refused here"
  exit 77
fi
ip netns add "${hosts[1]}" || exit 77
ip link add "$bridge" type bridge || exit 77
ip address add "$subnet.254/24" dev "$bridge" && ip link set "$bridge" up || exit 1
for i in 0 1; do
  host=${hosts[$i]}
  ip link add "${tag}v$i" type veth peer name "${tag}p$i" || exit 1
  ip link set "${tag}v$i" master "$bridge" up || exit 1
  ip link set "${tag}p$i" netns "$host" || exit 1
  ip netns exec "$host" ip address add "$subnet.$((i + 1))/24" dev "${tag}p$i" || exit 1
  ip netns exec "$host" ip link set "${tag}p$i" up || exit 1
  ip netns exec "$host" ip link set lo up || exit 1
done

# mpirun starts its daemon on a host with this launcher: the command runs in that namespace.
# The namespaces share one file system and one host name, so each daemon gets a temporary
# directory of its own (its session directory is named after the host name and would otherwise
# be the other daemon's too).
cat >"$work/launcher" <<'LAUNCHER'
#!/bin/sh
host=$1
shift
mkdir -p "$WORK_TMP/$host"
exec ip netns exec "$host" env TMPDIR="$WORK_TMP/$host" sh -c "$*"
LAUNCHER
chmod +x "$work/launcher"
slots=$(((numProcesses + 1) / 2))
printf '%s slots=%d\n' "${hosts[0]}" "$slots" "${hosts[1]}" "$slots" >"$work/hostfile"

cd "$work" || exit 1
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
# The process-management layer keeps its job data in its hash store instead of a shared-memory
# segment per host: the segments of two daemons on one machine under one host name can collide
# (an error line on standard error, though the run succeeds).
export PMIX_MCA_gds=hash WORK_TMP="$work/hosts-tmp"
timeout 120 "$mpirun" --hostfile hostfile --mca plm_rsh_agent "$work/launcher" --mca btl tcp,self \
  --mca oob_tcp_if_include "$subnet.0/24" --mca btl_tcp_if_include "$subnet.0/24" --bind-to none \
  -np "$numProcesses" "$@" >mpi.out 2>mpi.err
echo $? >mpi.status
exit 0
