#!/usr/bin/env bash
# A throw-away loopback XMPP server (Prosody) living entirely in one folder:
# its own CA, a server certificate for the XMPP domain, TLS required on
# client connections, accounts registered with prosodyctl.
#
#   xmpp-server.sh init DIR PORT DOMAIN [--stream-management] [--certificate-name NAME]
#       Writes DIR/prosody.cfg.lua, DIR/ca.crt (the CA clients must trust) and
#       the server key and certificate, made out to DOMAIN or to NAME (a server
#       that clients must refuse). Run once per folder.
#   xmpp-server.sh run DIR        Runs the server in the foreground (exec).
#   xmpp-server.sh start DIR      Starts it in the background and waits until it listens.
#   xmpp-server.sh stop DIR       Stops the server by the process id in DIR/prosody.pid.
#   xmpp-server.sh register DIR USER PASSWORD
#       Creates an account; works while the server runs.
#   xmpp-server.sh register-many DIR PASSWORD USER...
#       Creates many accounts with one password at once: the first is
#       registered, the others get a copy of its stored (salted) credentials.
#   xmpp-server.sh subscribe DIR WATCHER DEVICE...
#       Writes rosters in which WATCHER already receives the presence of every
#       DEVICE (accounts of this server), as if each had approved a request.
#       Only for accounts that have not logged in since the server started.
#
# Never call `prosody --version`: it starts a server with the system config.
set -euo pipefail

usage() {
    sed -n '2,22p' "$0" >&2
    exit 2
}

[[ $# -ge 2 ]] || usage
command=$1
dir=$2

config() { echo "$dir/prosody.cfg.lua"; }

# A name as the server's file storage spells it: every character that is not
# a letter or a digit as %xx.
storage_name() {
    local name=$1 out="" c i
    for ((i = 0; i < ${#name}; i++)); do
        c=${name:i:1}
        if [[ $c =~ [A-Za-z0-9] ]]; then
            out+=$c
        else
            out+=$(printf '%%%02x' "'$c")
        fi
    done
    echo "$out"
}

config_value() {
    sed -n "s/^-- $1: //p" "$(config)"
}

# Waits until the Prosody of process $2 serves port $1. Something accepting on
# the port is not enough: another program may have taken it first, so the
# server's own log (from byte $3 on, what this run wrote) must say so too.
wait_for_port() {
    local port=$1 pid=$2 log_start=$3 written
    for _ in $(seq 1 200); do
        written=$(tail -c +"$((log_start + 1))" "$dir/prosody.log" 2>/dev/null || true)
        if [[ $written == *"Failed to open server port"* ]]; then
            kill "$pid" 2>/dev/null || true
            echo "prosody cannot listen on port $port, another program holds it; see $dir/prosody.log" >&2
            return 1
        fi
        if [[ $written == *"Activated service 'c2s' on [127.0.0.1]:$port"* ]] &&
            (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            return 0
        fi
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "prosody exited; see $dir/prosody.log" >&2
            return 1
        fi
        sleep 0.05
    done
    echo "prosody does not listen on port $port" >&2
    return 1
}

case $command in
init)
    [[ $# -ge 4 ]] || usage
    port=$3
    domain=$4
    extra_modules=""
    certificate_names=("$domain" localhost)
    shift 4
    while [[ $# -gt 0 ]]; do
        case $1 in
        --stream-management) extra_modules='"smacks";' ;;
        --certificate-name)
            [[ $# -ge 2 ]] || usage
            certificate_names=("$2")
            shift
            ;;
        *) usage ;;
        esac
        shift
    done
    mkdir -p "$dir/data"
    dir=$(cd "$dir" && pwd)
    "$(dirname "$0")/../tls/make-certs.sh" "$dir" "${certificate_names[@]}"
    cat >"$(config)" <<CFG
-- port: $port
-- domain: $domain
run_as_root = true
certificates = "$dir"
pidfile = "$dir/prosody.pid"
data_path = "$dir/data"
log = { { levels = { min = "info" }, to = "file", filename = "$dir/prosody.log" } }
interfaces = { "127.0.0.1" }
c2s_interfaces = { "127.0.0.1" }
c2s_ports = { $port }
s2s_ports = { }
network_settings = { nagle = false }
c2s_require_encryption = true
allow_registration = false
authentication = "internal_hashed"
storage = "internal"
modules_enabled = { "roster"; "saslauth"; "tls"; "disco"; "ping"; "posix"; $extra_modules }
modules_disabled = { "s2s"; "offline" }
ssl = { certificate = "$dir/server.crt"; key = "$dir/server.key" }
VirtualHost "$domain"
CFG
    ;;
run)
    exec setpriv --pdeathsig KILL prosody -F --config "$(config)"
    ;;
start)
    log_start=$(stat -c %s "$dir/prosody.log" 2>/dev/null || echo 0)
    nohup prosody -F --config "$(config)" >>"$dir/prosody.out" 2>&1 &
    wait_for_port "$(config_value port)" $! "$log_start"
    ;;
stop)
    if [[ -f $dir/prosody.pid ]]; then
        pid=$(cat "$dir/prosody.pid")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || exit 0
            sleep 0.05
        done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    ;;
register)
    [[ $# -ge 4 ]] || usage
    prosodyctl --config "$(config)" register "$3" "$(config_value domain)" "$4"
    ;;
register-many)
    [[ $# -ge 4 ]] || usage
    password=$3
    shift 3
    first=$1
    domain=$(config_value domain)
    prosodyctl --config "$(config)" register "$first" "$domain" "$password"
    accounts="$dir/data/$(storage_name "$domain")/accounts"
    template="$accounts/$(storage_name "$first").dat"
    [[ -f $template ]] || { echo "no account file at $template" >&2; exit 1; }
    for user in "${@:2}"; do
        cp "$template" "$accounts/$(storage_name "$user").dat"
    done
    ;;
subscribe)
    [[ $# -ge 4 ]] || usage
    watcher=$3
    shift 3
    domain=$(config_value domain)
    rosters="$dir/data/$(storage_name "$domain")/roster"
    mkdir -p "$rosters"
    {
        echo 'return {'
        echo '[false] = { ["version"] = 1; ["pending"] = {}; };'
        for device in "$@"; do
            echo "[\"$device@$domain\"] = { [\"subscription\"] = \"to\"; [\"groups\"] = {}; };"
        done
        echo '};'
    } >"$rosters/$(storage_name "$watcher").dat"
    for device in "$@"; do
        printf 'return {\n[false] = { ["version"] = 1; ["pending"] = {}; };\n["%s@%s"] = { ["subscription"] = "from"; ["groups"] = {}; };\n};\n' \
            "$watcher" "$domain" >"$rosters/$(storage_name "$device").dat"
    done
    ;;
*)
    usage
    ;;
esac
