#!/usr/bin/env bash
# The login control behind NAT, end to end, in network namespaces of its own
# (a user namespace makes this work without root; nothing touches the
# host's network):
#
#   internet (this script's namespace): the gateway, the rendezvous server
#     and the relay on 198.51.100.1, the STUN server on 198.51.100.1 and .2
#   router A (192.0.2.2) -> host A (10.1.0.2): loginctl-host
#   router B (192.0.2.6) -> host B (10.2.0.2): sim-recorder and the device's
#     end of the tunnels (UDT after hole punching, the relay)
#   open host (192.0.2.10): loginctl-host without NAT
#
# The routers translate with nftables: "cone" (masquerade: port-restricted
# cone), "symmetric" (masquerade fully-random) or "blocked" (UDP dropped on
# the way out); each drops what comes unasked from the internet.
#
# Cases: a direct login on host B gives the Connected values every other
# login must give; cone/cone logs in through UDT (path 3) and the host's NAT
# discovery reaches the gateway as type 4; symmetric/symmetric and a host
# whose UDP is blocked log in through the relay (path 4); the open host's
# discovery reaches the gateway as type 1.
#
# usage: netns_test.sh PEERS SIM_RECORDER LOGINCTL_HOST COMREG MODULE
# Exit status: 0 passed, 1 failed, 77 skipped (no user or network namespaces,
# or nft missing). Every process runs in a PID namespace that ends with the
# script, and every wait is bounded. Nothing here reads the test's own input:
# every program gets /dev/null.
set -euo pipefail
exec </dev/null

if [[ "${1:-}" != "--inside" ]]; then
  [[ $# -eq 5 ]] || { echo "usage: netns_test.sh PEERS SIM_RECORDER LOGINCTL_HOST COMREG MODULE" >&2; exit 2; }
  for tool in unshare nsenter ip nft stund ss; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/setup test)"; exit 77; }
  done
  if ! unshare -rnpmf --mount-proc true 2>/dev/null; then
    echo "skipped: user, network and PID namespaces cannot be made here (unshare -rnpmf)"
    exit 77
  fi
  if ! unshare -rn sh -c 'ip link add name probe0 type veth peer name probe1 &&
        echo "table ip probe { chain c { type nat hook postrouting priority srcnat; masquerade fully-random; }; }" |
        nft -f -' 2>/dev/null; then
    echo "skipped: a network namespace here cannot have veth links or nftables address translation"
    exit 77
  fi
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/ovix-netns.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  status=0
  timeout -k 5 280 unshare -rnpmf --mount-proc --kill-child -- "$0" --inside "$tmp" "$@" || status=$?
  if [[ $status -eq 124 || $status -eq 137 ]]; then
    echo "FAILED: the test ran out of its 280 s"
    for f in "$tmp"/*.out "$tmp"/*.err; do
      [[ -s $f ]] && { echo "---- ${f##*/}"; tail -n 40 "$f"; }
    done
    status=1
  fi
  exit "$status"
fi

shift
tmp=$1 peers=$2 sim=$3 host=$4 comreg=$5 module=$6

# The registry, the state folders and the module are reached only through
# folders of root's or of the user's. In a user namespace made without root,
# root's folders show as nobody's, and / is one of them: the programs run
# under a root of this namespace's own making instead, a file system in
# memory that holds the system's folders, this script's tree, the programs'
# tree and the test's folder where they stand outside (made by the user who
# runs the test, they show as this namespace's root's).
if [[ "${OVIX_NETNS_ROOTED:-}" != 1 ]]; then
  root=$tmp/root
  mkdir "$root"
  mount -t tmpfs -o mode=0755 ovix-netns "$root"
  for entry in /*; do
    name=${entry#/}
    if [[ -L $entry ]]; then
      ln -s "$(readlink "$entry")" "$root/$name"
    elif [[ -d $entry && $name != proc && $name != tmp ]]; then
      mkdir "$root/$name"
    fi
  done
  mkdir -m 1777 "$root/tmp" "$root/proc"
  here=$(cd "$(dirname "$0")/../.." && pwd -P)
  common=$(dirname "$(realpath "$peers")")
  for program in "$sim" "$host" "$comreg" "$module"; do
    program=$(realpath "$program")
    while [[ ${program#"$common"/} == "$program" && $common != / ]]; do common=$(dirname "$common"); done
  done
  for entry in /*; do
    name=${entry#/}
    [[ -d $entry && ! -L $entry && $name != proc && $name != tmp ]] || continue
    # A system folder holds no tree of the test: it is placed whole.
    [[ $here/ == "$entry"/* || $common/ == "$entry"/* || $tmp/ == "$entry"/* ]] && continue
    mount --rbind "$entry" "$root/$name" 2>/dev/null || echo "note: $entry cannot be placed under the test's root; left empty"
  done
  [[ $common != / ]] || { echo "FAILED: the programs have no folder in common below /"; exit 1; }
  # Each tree at the path it has outside; the folders on the way to it are
  # made here, so they are this namespace's root's.
  mount --rbind "$here" "$(mkdir -p "$root$here" && echo "$root$here")"
  [[ $common/ == "$here"/* ]] || mount --rbind "$common" "$(mkdir -p "$root$common" && echo "$root$common")"
  mount --bind "$tmp" "$(mkdir -p "$root$tmp" && echo "$root$tmp")"
  mount -t proc proc "$root/proc"
  cd /
  export OVIX_NETNS_ROOTED=1
  exec chroot "$root" "$here/tests/netns/netns_test.sh" --inside "$tmp" "$peers" "$sim" "$host" "$comreg" "$module"
fi
started=$SECONDS
set -E
trap 'fail "line $LINENO: a command failed"' ERR

log() { echo "[$((SECONDS - started))s] $*"; }
fail() {
  log "FAILED: $*"
  for f in "$tmp"/*.out "$tmp"/*.err; do
    [[ -s $f ]] || continue
    echo "---- ${f##*/}"
    tail -n 40 "$f"
  done
  exit 1
}

# ---- namespaces --------------------------------------------------------------------------------

# A network namespace held by a sleeping process; its PID names it. The
# process starts in this namespace and leaves it a moment later: until then,
# a command run "in" its namespace would run in this one.
hold() {
  unshare -n sleep 600 &
  holder=$!
  local own i
  own=$(readlink /proc/$$/ns/net)
  for ((i = 0; i < 500; i++)); do
    [[ $(readlink "/proc/$holder/ns/net" 2>/dev/null || echo "$own") != "$own" ]] && return 0
    sleep 0.01
  done
  fail "a network namespace was not made within 5 s"
}
# Runs a command in the namespace of that holder.
at() {
  local pid=$1
  shift
  nsenter -t "$pid" -n -- "$@"
}

ip link set lo up
hold; RA=$holder
hold; RB=$holder
hold; HA=$holder
hold; HB=$holder
hold; HO=$holder
for ns in $RA $RB $HA $HB $HO; do at "$ns" ip link set lo up; done

ip addr add 198.51.100.1/32 dev lo
ip addr add 198.51.100.2/32 dev lo
sysctl -qw net.ipv4.ip_forward=1
# internet <-> WAN side of router, or the open host
link() {
  local ns=$1 outer=$2 inner=$3 outerAddress=$4 innerAddress=$5
  ip link add name "$outer" type veth peer name "$inner" netns "$ns"
  ip addr add "$outerAddress/30" dev "$outer"
  ip link set "$outer" up
  at "$ns" ip addr add "$innerAddress/30" dev "$inner"
  at "$ns" ip link set "$inner" up
  at "$ns" ip route add default via "$outerAddress"
}
link "$RA" to-a wan 192.0.2.1 192.0.2.2
link "$RB" to-b wan 192.0.2.5 192.0.2.6
link "$HO" to-o eth0 192.0.2.9 192.0.2.10
# router LAN <-> host
lan() {
  local router=$1 hostNs=$2 prefix=$3
  at "$router" ip link add name lan type veth peer name eth0 netns "$hostNs"
  at "$router" ip addr add "$prefix.1/24" dev lan
  at "$router" ip link set lan up
  at "$hostNs" ip addr add "$prefix.2/24" dev eth0
  at "$hostNs" ip link set eth0 up
  at "$hostNs" ip route add default via "$prefix.1"
  at "$router" sysctl -qw net.ipv4.ip_forward=1
}
lan "$RA" "$HA" 10.1.0
lan "$RB" "$HB" 10.2.0

# The router's translation: cone, symmetric or blocked.
nat() {
  local router=$1 mode=$2 masquerade="masquerade" udp=""
  [[ $mode == symmetric ]] && masquerade="masquerade fully-random"
  [[ $mode == blocked ]] && udp='oifname "wan" meta l4proto udp drop'
  at "$router" nft -f - <<EOF
flush ruleset
table ip nat {
  chain postrouting {
    type nat hook postrouting priority srcnat; policy accept;
    oifname "wan" $masquerade
  }
}
table ip filter {
  chain input {
    type filter hook input priority filter; policy accept;
    iifname "wan" ct state established,related accept
    iifname "wan" drop
  }
  chain forward {
    type filter hook forward priority filter; policy accept;
    $udp
    iifname "wan" ct state established,related accept
    iifname "wan" drop
  }
}
EOF
}
nat "$RA" cone
nat "$RB" cone
log "namespaces and routers up"

# ---- processes ---------------------------------------------------------------------------------

# Starts NAME in namespace NS (- for this one), its output in NAME.out/.err.
run() {
  local name=$1 ns=$2
  shift 2
  # nsenter runs the program in its own place: $! is the program.
  if [[ $ns == - ]]; then
    "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" &
  else
    nsenter -t "$ns" -n -- "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" &
  fi
  eval "pid_$name=$!"
}
# Waits up to SECONDS for a line of FILE matching REGEX, after the first SKIP
# lines; prints the line.
wait_line() {
  local file=$1 regex=$2 seconds=$3 skip=${4:-0} line
  local end=$((SECONDS + seconds))
  while ((SECONDS < end)); do
    if line=$(tail -n "+$((skip + 1))" "$file" 2>/dev/null | grep -E -m1 -- "$regex"); then
      echo "$line"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

umask 077
od -An -N10 -tx1 /dev/urandom | tr -d ' \n' >"$tmp/password"
export HOME=$tmp XDG_DATA_HOME=$tmp/data
"$comreg" --registry "$tmp/registry" register "$module" >/dev/null || fail "the login control cannot be registered"

run stund - stund -h 198.51.100.1 -a 198.51.100.2
for ((i = 0; i < 100; i++)); do
  [[ $(ss -Hlun 'sport = :3478' | wc -l) -ge 2 ]] && break
  sleep 0.1
done
[[ $(ss -Hlun 'sport = :3478' | wc -l) -ge 2 ]] || fail "the STUN server did not listen"

run service - "$peers" service --gateway 198.51.100.1:0 --rendezvous 198.51.100.1:0 --relay 198.51.100.1:0 \
  --stun 198.51.100.1:3478 --device recorder --key recorder-key --paths 3,4 --device-address 10.2.0.2 \
  --max-seconds 280
wait_line "$tmp/service.out" '^ready$' 30 >/dev/null || fail "the service did not start"
gateway=$(sed -n 's/^gateway listening on \(.*\)$/\1/p' "$tmp/service.out")
rendezvous=$(sed -n 's/^rendezvous listening on \(.*\)$/\1/p' "$tmp/service.out")
relay=$(sed -n 's/^relay listening on \(.*\)$/\1/p' "$tmp/service.out")

run sim "$HB" "$sim" --listen 127.0.0.1:0 --user admin --password-file "$tmp/password" --max-seconds 280
line=$(wait_line "$tmp/sim.out" '^listening on ' 30) || fail "sim-recorder did not listen"
recorder=${line#listening on }

run device "$HB" "$peers" device --rendezvous "$rendezvous" --relay "$relay" --stun 198.51.100.1:3478 \
  --key recorder-key --forward "$recorder" --max-seconds 280
wait_line "$tmp/device.out" '^udt waiting at 192\.0\.2\.6:' 30 >/dev/null || fail "the device found no public address"
wait_line "$tmp/service.out" '^relay' 1 >/dev/null || true
log "service, recorder and device up (gateway $gateway, recorder $recorder on host B)"

# ---- logins ------------------------------------------------------------------------------------

# A port as the I2 that the automation methods take.
i2() { echo "i2:$(($1 > 32767 ? $1 - 65536 : $1))"; }
# A login script for loginctl-host: the login (by address, or by name through
# the gateway), its Connected, the disconnection; with AGAIN, as many more
# logins a second apart (each one's query carries the host's NAT type as it
# then is).
login_script() {
  local file=$1 address=$2 port=$3 byName=$4 again=${5:-0}
  local gatewayHost=${gateway%:*} gatewayPort connect
  gatewayPort=$(i2 "${gateway##*:}")
  port=$(i2 "$port")
  if [[ $byName == true ]]; then
    connect="call IConnect \"\" \"$address\" \"admin\" password i2:8200 $port i2:10019 true \"$gatewayHost\" $gatewayPort i2:0"
  else
    connect="call IConnect \"\" \"$address\" \"admin\" password i2:8200 $port i2:10019 false \"\" i2:0 i2:0"
  fi
  {
    echo "create"
    echo "call IFire i2:0 i2:0"
    for ((n = 0; n <= again; n++)); do
      ((n == 0)) || echo "sleep 1s"
      echo "$connect"
      echo "expect event NetworkInfo within 60s"
      echo "expect event Address within 10s"
      echo "expect event Connected within 10s"
      echo "call IDisconnect i2:0"
      echo "expect event Disconnected within 10s"
    done
    echo "call IFinalize"
    echo "release"
  } >"$file"
}

# Runs a login script as NAME in namespace NS; the Connected line in
# NAME.connected.
login() {
  local name=$1 ns=$2 script=$3 limit=${4:-120}
  mkdir -p "$tmp/state-$name"
  XDG_STATE_HOME=$tmp/state-$name at "$ns" "$host" --registry "$tmp/registry" --password-file "$tmp/password" \
    --timeout "$limit" script "$script" >"$tmp/$name.out" 2>"$tmp/$name.err" || return 1
  grep -m1 '^event Connected' "$tmp/$name.out" >"$tmp/$name.connected"
}

login_script "$tmp/direct.script" 127.0.0.1 "${recorder##*:}" false
login direct "$HB" "$tmp/direct.script" 60 || fail "the direct login failed"
log "direct login: $(cat "$tmp/direct.connected")"

# Starts a NAT discovery of the host in NS as NAME.
discover() {
  run "$1" "$2" "$peers" discover --stun 198.51.100.1:3478 --timeout 60
}
# The type that discovery NAME found, within SECONDS.
discovered() {
  local line
  line=$(wait_line "$tmp/$1.out" '^nat [0-9]+ ' "$2") || return 1
  line=${line#nat }
  echo "${line%% *}"
}

# ---- logins through the service ----------------------------------------------------------------

# One login by name from the host in namespace NS, the routers set to MODE_A
# and MODE_B: it must give the direct login's Connected values through PATH.
# With NAT (a type), the host's own NAT discovery must reach the gateway as
# that type and the device as the host's public address: logins follow a
# second apart until one's query carries a type. A discovery beside them
# shows what the routers are.
service_case() {
  local name=$1 ns=$2 modeA=$3 modeB=$4 path=$5 natType=$6 discoverType=$7
  local from=10.1.0.2 public=192.0.2.2 again=0 line
  [[ $ns == "$HO" ]] && from=192.0.2.10 public=192.0.2.10
  [[ $natType != - ]] && again=40
  nat "$RA" "$modeA"
  nat "$RB" "$modeB"
  discover "${name}_nat" "$ns"
  local tunnels queries
  tunnels=$(wc -l <"$tmp/device.out")
  queries=$(wc -l <"$tmp/service.out")
  login_script "$tmp/$name.script" recorder 8016 true "$again"
  mkdir -p "$tmp/state-$name"
  run "$name" "$ns" env XDG_STATE_HOME="$tmp/state-$name" "$host" --registry "$tmp/registry" \
    --password-file "$tmp/password" --timeout 120 script "$tmp/$name.script"
  local pid
  pid=$(eval echo "\$pid_$name")
  line=$(wait_line "$tmp/$name.out" '^event Connected' 60) || fail "$name: no Connected"
  [[ $line == "$(cat "$tmp/direct.connected")" ]] || fail "$name: $line, but a direct login gives $(cat "$tmp/direct.connected")"
  line=$(wait_line "$tmp/device.out" '^tunnel path ' 10 "$tunnels") || fail "$name: the device saw no tunnel"
  [[ $line == "tunnel path $path "* ]] || fail "$name: $line, expected path $path"
  if [[ $natType != - ]]; then
    line=$(wait_line "$tmp/service.out" "^query recorder nat [1-9][0-9]* from $from\$" 90 "$queries") ||
      fail "$name: no NAT type reached the gateway"
    [[ $line == "query recorder nat $natType from $from" ]] || fail "$name: $line, expected type $natType"
    line=$(wait_line "$tmp/device.out" '^tunnel path [0-9] external .' 30 "$tunnels") ||
      fail "$name: no external address reached the device"
    [[ $line == "tunnel path "?" external $public" ]] || fail "$name: $line, expected the external address $public"
    kill "$pid" 2>/dev/null || true
  fi
  local end=$((SECONDS + 60))
  while kill -0 "$pid" 2>/dev/null && ((SECONDS < end)); do sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "$name: loginctl-host did not end"
  local status=0
  wait "$pid" || status=$?
  [[ $natType != - || $status -eq 0 ]] || fail "$name: loginctl-host ended with $status"
  line=$(grep '^event Connected' "$tmp/$name.out" | sort -u)
  [[ $line == "$(cat "$tmp/direct.connected")" ]] || fail "$name: $line, but a direct login gives $(cat "$tmp/direct.connected")"
  local type
  type=$(discovered "${name}_nat" 60) || fail "$name: no NAT type discovered beside the login"
  [[ $type == "$discoverType" ]] || fail "$name: the routers gave type $type, not $discoverType"
  log "$name: Connected as directly, path $path, the routers' type $type$([[ $natType == - ]] || echo ", the gateway saw type $natType, the device $public") ($(grep -c '^event Connected' "$tmp/$name.out") logins)"
}

service_case cone "$HA" cone cone 3 4 4
service_case open "$HO" cone cone 3 1 1
service_case symmetric "$HA" symmetric symmetric 4 - 5
service_case blocked "$HA" blocked cone 4 - 7

log "passed in $((SECONDS - started)) s"
