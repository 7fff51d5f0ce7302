#!/usr/bin/env bash
# Makes a throw-away CA and a server certificate for the given names in DIR
# (the first name is also the subject), valid for 127.0.0.1 as well unless
# --no-ip comes first: ca.crt, ca.key, server.crt, server.key. Names are DNS
# names ("*.morva.test").
#   make-certs.sh [--no-ip] DIR NAME...
set -euo pipefail
san="IP:127.0.0.1"
if [[ ${1:-} == --no-ip ]]; then
    san=""
    shift
fi
[[ $# -ge 2 ]] || { echo "usage: $0 [--no-ip] DIR NAME..." >&2; exit 2; }
dir=$1
shift
mkdir -p "$dir"
for name in "$@"; do
    san="${san:+$san,}DNS:$name"
done
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Kestrane test CA" \
    -keyout "$dir/ca.key" -out "$dir/ca.crt" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=$1" -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" >"$dir/server.ext"
openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial \
    -days 2 -extfile "$dir/server.ext" -out "$dir/server.crt" 2>/dev/null
rm -f "$dir/server.csr" "$dir/server.ext" "$dir/ca.srl"
chmod 600 "$dir/server.key" "$dir/ca.key"
