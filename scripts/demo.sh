#!/usr/bin/env bash
# Starts Kestrane on this machine, signed in with the demo account of one
# generated test world, with the local stand-ins it talks to: the portal
# stand-in (portals, sign-in, collectors) and a loopback XMPP server with the
# world's accounts, simulated devices of that world online on it, the remoting
# simulator that shows those devices' desktops (a virtual X server of its own),
# and a virtual X server with a window manager when there is no display.
# Everything lives in one private folder of its own (settings, logs, caches,
# sockets): the user's own settings and a Kestrane already running are left
# alone. Ctrl+C stops everything it started.
#   BUILD_DIR         build folder (default build/demo)
#   DEMO_DIR          folder for the run's state (default: a new folder in /tmp)
#   DEMO_SKIP_SETUP   set to 1 to use the programs already built in BUILD_DIR
#   DEMO_DEVICES      how many of the world's 12 devices come online (default 6)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/demo}
if [[ ${DEMO_SKIP_SETUP:-} != 1 ]]; then
    scripts/install-deps.sh
    cmake -S . -B "$build" -G Ninja -DKESTRANE_BENCH=OFF >/dev/null
    cmake --build "$build" --target Kestrane Ombrel FennViewer device-sim vantrix-sim vantrix-probe stored-login
fi
kestrane=$(cd "$build" && pwd)/bin/Kestrane
device_sim=$(cd "$build" && pwd)/tools/device-sim/device-sim
stored_login=$(cd "$build" && pwd)/tools/stored-login/stored-login
for program in "$kestrane" "$device_sim" "$stored_login"; do
    [[ -x $program ]] || { echo "no $(basename "$program") in $build" >&2; exit 1; }
done

# The folder holds the test world's passwords and tokens: one made here is the
# user's alone, as mktemp makes the default one. A folder that exists is the
# user's to open or close: it is left as it is, with a warning when others can
# enter it.
state=${DEMO_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/kestrane-demo.XXXXXX")}
if [[ -d $state ]]; then
    [[ -z $(find -H "$state" -maxdepth 0 -perm /go=rwx) ]] ||
        echo "warning: other users can enter $state and read the run's passwords and tokens there" >&2
else
    mkdir -p -m 700 -- "$state"
fi
state=$(cd "$state" && pwd)

# Every program of the run keeps its settings, data, caches and sockets in the
# run's folder, not in the user's.
export XDG_CONFIG_HOME=$state/config XDG_DATA_HOME=$state/data XDG_CACHE_HOME=$state/cache
export XDG_RUNTIME_DIR=$state/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"

# The company service account the technician's XMPP clients log in with: one
# node per company, with the password Kestrane's company clients use.
company_service=covejobwbtfmnoezqcheyulmyc915215
company_password=wplonk47
pids=()
names=()
started() {
    pids+=("$1")
    names+=("$2")
    echo "started: $2 $1"
}

stop_all() {
    # A second Ctrl+C must not cut the stop short.
    trap '' INT TERM HUP
    trap - EXIT
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill -TERM "${pids[i]}" 2>/dev/null || true
        for _ in $(seq 1 200); do
            kill -0 "${pids[i]}" 2>/dev/null || break
            sleep 0.05
        done
        kill -KILL "${pids[i]}" 2>/dev/null || true
        echo "stopped: ${names[i]} ${pids[i]}"
    done
    echo "state and logs kept in $state"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Runs a program in a session of its own: a terminal's Ctrl+C then reaches only
# this script, which stops the programs in order (Kestrane and its viewers
# before the X server they draw on, which would otherwise die under them). The
# program also ends when this script dies.
alone() {
    exec setsid setpriv --pdeathsig TERM "$@"
}

# Ports come from below the kernel's range for outgoing connections: a client
# socket of another program, or a port some test took by binding to 0, can
# then never take one between this pick and the listen. The arguments are
# ports picked before and not yet listened on.
free_port() {
    local port low
    read -r low _ </proc/sys/net/ipv4/ip_local_port_range
    (( low > 11024 )) || low=32768
    for _ in $(seq 1 100); do
        port=$((10000 + RANDOM % (low - 10000)))
        if [[ " $* " != *" $port "* ]] && ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    echo "no free port found" >&2
    return 1
}

# Runs the command until it succeeds; fails as soon as the process $1 has
# ended, or after five minutes (a loaded machine starts programs slowly).
wait_until() {
    local pid=$1 deadline=$((SECONDS + 300))
    shift
    until "$@"; do
        kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

port_open() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

wait_for_port() {
    wait_until "$2" port_open "$1"
}

# The test world: one fixture for the portal, the XMPP accounts and later the simulators.
node tools/portal/gen-fixture.js --devices 12 --companies 3 --out "$state/fixture.json"
fixture_value() {
    node -e 'const f = require(process.argv[1]); console.log(eval(process.argv[2]))' "$state/fixture.json" "$1"
}
morva_domain=$(fixture_value f.morvaDomain)

# Portal stand-in, for every web service name under the test domains.
portal_port=$(free_port)
tools/tls/make-certs.sh "$state/portal" "*.$morva_domain" "$morva_domain" "$(fixture_value f.zeloDomain)"
alone node tools/portal/portal.js --cert-dir "$state/portal" --fixture "$state/fixture.json" --port "$portal_port" \
    >"$state/portal.log" 2>&1 &
started $! portal
wait_for_port "$portal_port" "${pids[-1]}" || { echo "the portal did not start; see $state/portal.log" >&2; exit 1; }

# XMPP server for the portal's domain, with the devices' accounts.
xmpp_port=$(free_port)
tools/xmpp-server/xmpp-server.sh init "$state/xmpp" "$xmpp_port" "$morva_domain"
alone tools/xmpp-server/xmpp-server.sh run "$state/xmpp" &
started $! prosody
wait_for_port "$xmpp_port" "${pids[-1]}" || { echo "the XMPP server did not start; see $state/xmpp" >&2; exit 1; }
register() {
    tools/xmpp-server/xmpp-server.sh register "$state/xmpp" "$1" "$2"
}
while read -r company; do
    register "$company_service.$company" "$company_password"
done < <(fixture_value 'f.companies.map((c) => c.subdomain).join("\n")')
while read -r login password; do
    register "$login" "$password"
done < <(fixture_value 'f.devices.map((d) => d.xmpp.login + " " + d.xmpp.password).join("\n")')

# Simulated devices: the first of the world's devices log in and answer takeovers
# as willing devices; everything they receive goes to devices.jsonl. They run
# the newer agent only, so that a takeover opens the remote desktop in Ombrel
# (a device that also offers the older viewer gets that one).
echo '{"device": "*", "on": "check_point", "body": {"loxi_protocol_ver": "1.0", "features": {"qel": "1.0"}}}' \
    >"$state/newer-agent.jsonl"
# The record of an earlier run in this folder would pass for this one's.
: >"$state/devices.jsonl"
alone "$device_sim" --fixture "$state/fixture.json" --port "$xmpp_port" --ca "$state/xmpp/ca.crt" \
    --count "${DEMO_DEVICES:-6}" --script "$state/newer-agent.jsonl" --record "$state/devices.jsonl" \
    2>"$state/device-sim.log" &
started $! device-sim
wait_until "${pids[-1]}" grep -qs '"all-online"' "$state/devices.jsonl" ||
    { echo "the devices did not come online; see $state/device-sim.log" >&2; exit 1; }

# Starts Xvfb on a free display number ($1: what it is for, $2: its size, then
# more options); sets `display`.
start_xvfb() {
    local numberfile=$state/display-$1
    rm -f "$numberfile"
    alone Xvfb -displayfd 1 -nolisten tcp -screen 0 "$2x24" "${@:3}" \
        >"$numberfile" 2>"$state/xvfb-$1.log" &
    started $! "Xvfb-$1"
    # The number comes once the server accepts clients; until then the file
    # is missing or empty (never an earlier run's number).
    wait_until "${pids[-1]}" grep -qsx '[0-9][0-9]*' "$numberfile" ||
        { echo "Xvfb did not start; see $state/xvfb-$1.log" >&2; exit 1; }
    display=:$(<"$numberfile")
}

window_manager_ready() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# A display: the user's, or a virtual one (white) with a window manager of its
# own, so that windows can be moved, closed and shown full screen there. It
# keeps its settings and log in the run's folder (the XDG folders above), and
# stays away from the user's session manager.
if [[ -z ${DISPLAY:-} ]]; then
    start_xvfb technician 1280x800 -wr
    export DISPLAY=$display
    echo "display: $DISPLAY (virtual)"
    alone openbox --sm-disable >"$state/openbox.log" 2>&1 &
    started $! openbox
    # Windows mapped before it manages the screen would stay undecorated.
    wait_until "${pids[-1]}" window_manager_ready ||
        { echo "the window manager did not start; see $state/openbox.log" >&2; exit 1; }
fi

# The devices' side of remote sessions: the remoting simulator serves every
# device of the fixture, each showing a virtual desktop of its own with a
# program window on it (mirror mode), smaller than a technician's screen so
# that the viewer shows it whole; the viewer reaches it through its test
# variable.
start_xvfb device 1024x640
device_display=$display
DISPLAY=$device_display alone xmessage -buttons "" -bg "#fff3b0" -geometry 640x240+192+200 \
    "This is the remote device's desktop, mirrored by tools/vantrix-sim." >/dev/null 2>&1 &
started $! device-program
vantrix_port=$(free_port)
vantrix_control_port=$(free_port "$vantrix_port")
alone "$build/tools/vantrix-sim/vantrix-sim" --config "$state/fixture.json" \
    --port "$vantrix_port" --control-port "$vantrix_control_port" --mirror "$device_display" \
    --record "$state/vantrix-events.jsonl" </dev/null >"$state/vantrix-sim.log" 2>&1 &
started $! vantrix-sim
wait_for_port "$vantrix_port" "${pids[-1]}" || { echo "vantrix-sim did not start; see $state/vantrix-sim.log" >&2; exit 1; }
export VANTRIX_ENDPOINT=127.0.0.1:$vantrix_port

# Kestrane, in the demo's own home, in the TEST environment, pointed at the
# local stand-ins through its test settings.
mkdir -p "$XDG_CONFIG_HOME/TARVEX"
chmod 700 "$XDG_CONFIG_HOME/TARVEX"
settings=$XDG_CONFIG_HOME/TARVEX/Kestrane.conf
# The demo account: the technician of the world's Morva portal.
read -r portal_name login password < <(fixture_value \
    'const a = f.accounts.find((a) => a.kind === "morva"); [a.portal + "." + f.morvaDomain, a.username, a.password].join(" ")')
if [[ ! -f $settings ]]; then
    cat >"$settings" <<CONF
[Debug]
Enabled=true
Level=0

[Environment]
Name=TEST
Location=EUC1

[telemetry]
Sentrel\\Host=https://collector.$morva_domain
CONF
    chmod 600 "$settings"
    # The demo account, as after a sign-in with "Stay signed in": Kestrane
    # signs in with it by itself.
    "$stored_login" "$portal_name" "$login" "$password"
fi
ipc_port=$(free_port)
export KESTRANE_IPC_PORT=$ipc_port
export KESTRANE_XMPP_HOST=127.0.0.1 KESTRANE_XMPP_PORT=$xmpp_port KESTRANE_XMPP_CA_FILE=$state/xmpp/ca.crt
export KESTRANE_EXTRA_CA_FILE=$state/portal/ca.crt KESTRANE_HOST_MAP="*.test=$portal_port"
alone "$kestrane" &
started $! Kestrane
kestrane_pid=${pids[-1]}
wait_for_port "$ipc_port" "$kestrane_pid" || { echo "Kestrane did not start; see $XDG_DATA_HOME/Kestrane" >&2; exit 1; }

cat <<INFO
Kestrane is running (IPC port $ipc_port, environment TEST).
  portal:       https://*.$morva_domain on 127.0.0.1:$portal_port, CA $state/portal/ca.crt
                signed in: Morva portal $portal_name, login $login / $password (more in tools/portal/README.md)
  XMPP server:  127.0.0.1:$xmpp_port, domain $morva_domain, CA $state/xmpp/ca.crt
  company:      $company_service.<company>@$morva_domain / $company_password (the company clients of Kestrane)
  devices:      the devices of $state/fixture.json, logged in as <token>.<company>;
                the first ${DEMO_DEVICES:-6} are online (tools/device-sim, record in $state/devices.jsonl)
  remote desks: vantrix-sim on 127.0.0.1:$vantrix_port mirroring $device_display (control: 127.0.0.1:$vantrix_control_port,
                one command a line, e.g. "clipboard <device JID> text"; events in $state/vantrix-events.jsonl)
  logs:         $XDG_DATA_HOME/Kestrane
Press Ctrl+C to stop everything.
INFO
wait "$kestrane_pid" || true
