#!/usr/bin/env bash
# Throwaway MariaDB server for the tests and benchmarks.
#
#   mariadb-server.sh start DIR [--tls | --rollback-on-timeout]
#                                 fresh data directory in DIR/data, server on a
#                                 free loopback port and on DIR/mysqld.sock,
#                                 database and user `kqtest` (who may also create
#                                 `kqbench`, the benchmarks' data), facts in DIR/server.env;
#                                 with --tls the server also offers TLS (below);
#                                 with --rollback-on-timeout a lock wait time-out
#                                 rolls back the whole transaction
#                                 (innodb_rollback_on_timeout, read only at start)
#   mariadb-server.sh stop DIR    stops that server and removes what start made
#   mariadb-server.sh kill DIR    kills that server outright (SIGKILL), as a crash
#                                 would; data directory and facts stay
#   mariadb-server.sh restart DIR starts the server of DIR again on its data, with
#                                 the port, socket and password of DIR/server.env,
#                                 which stays as it is (its KQ_MARIADB_PID still
#                                 names the first server; DIR/mysqld.pid the
#                                 running one)
#
# Starting again on a DIR whose server still runs stops that server and starts
# anew: every run begins from an empty database and a new password, so no test
# depends on what an earlier one left behind.
#
# TLS (--tls): a throwaway CA made with openssl at start (DIR/tls, gone at
# stop) signs the server's certificate, whose names are 127.0.0.1 and
# localhost. The server listens on 127.0.0.1 and 127.0.0.2 (a loopback name
# the certificate does not hold, for the refusals of a name check) and
# kqtest may log in from both. server.env adds KQ_MARIADB_TLS_CA (the CA's
# certificate), KQ_MARIADB_TLS_OTHER_CA (a CA that signed nothing of this
# server) and KQ_MARIADB_TLS_OTHER_HOST (127.0.0.2). restart keeps TLS.
#
# The server runs as root (so does this project's CI). Root keeps its empty
# password but may log in over DIR/mysqld.sock only; TCP reaches the test user.
set -euo pipefail

readonly START_TIMEOUT_S=30
readonly STOP_TIMEOUT_S=30
readonly PORT_ATTEMPTS=5

die() { echo "mariadb-server.sh: $*" >&2; exit 1; }

usage() {
  die "usage: mariadb-server.sh start DIR [--tls | --rollback-on-timeout] | stop|kill|restart DIR"
}

[ $# -eq 2 ] || [ $# -eq 3 ] || usage
command=$1
[ -n "$2" ] || usage
dir=$(realpath -m -- "$2")
tls=0
rollback_on_timeout=0
if [ $# -eq 3 ]; then
  [ "$command" = start ] || usage
  case $3 in
    --tls) tls=1 ;;
    --rollback-on-timeout) rollback_on_timeout=1 ;;
    *) usage ;;
  esac
fi
[ "$dir" != / ] || die "refusing to use / as the server directory"

datadir=$dir/data
pidfile=$dir/mysqld.pid
errlog=$dir/error.log
envfile=$dir/server.env
tlsdir=$dir/tls
# Present when start was given --rollback-on-timeout: restart keeps it.
rollback_file=$dir/rollback-on-timeout
readonly OTHER_HOST=127.0.0.2

# A Unix socket's path holds at most 107 bytes. Under a deep DIR the socket goes
# to a short private folder in /tmp instead, which socket.dir names for stop.
socket_dir_file=$dir/socket.dir
socket=$dir/mysqld.sock
if [ -s "$socket_dir_file" ]; then
  socket=$(<"$socket_dir_file")/mysqld.sock
fi

# The pid of the server that DIR's pid file names, if that process is still a
# mariadbd of this data directory: a pid left over from a crash may by now
# belong to anything else, which we must not signal.
running_pid() {
  [ -s "$pidfile" ] || return 1
  local pid
  pid=$(tr -dc '0-9' <"$pidfile")
  [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' '\n' <"/proc/$pid/cmdline" | grep -qxF -- "--datadir=$datadir" || return 1
  echo "$pid"
}

stop_server() {
  local pid
  pid=$(running_pid) || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  local deadline=$((SECONDS + STOP_TIMEOUT_S))
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "mariadb-server.sh: server $pid ignored TERM for ${STOP_TIMEOUT_S}s, killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
      sleep 0.5
      break
    fi
    sleep 0.1
  done
}

# Removes only what start creates: DIR may be a folder the caller shares.
remove_files() {
  rm -rf -- "$datadir" "$dir/tmp" "$tlsdir"
  rm -f -- "$socket" "$socket.lock" "$pidfile" "$errlog" "$envfile" "$envfile.tmp" \
    "$dir/mysqld.out" "$dir/install.log" "$rollback_file"
  if [ -s "$socket_dir_file" ]; then
    local short
    short=$(<"$socket_dir_file")
    case $short in /tmp/kqmariadb.*) rmdir -- "$short" 2>/dev/null || true ;; esac
    rm -f -- "$socket_dir_file"
  fi
  socket=$dir/mysqld.sock
  rmdir -- "$dir" 2>/dev/null || true
}

# A port nobody listens on now. Another process may still take it before the
# server binds; start retries with a new port when that happens.
free_port() {
  python3 - 2>/dev/null <<'EOF' || echo $((20000 + RANDOM % 40000))
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
EOF
}

sql_as_root() {
  mariadb --no-defaults --protocol=socket --socket="$socket" --user=root --batch
}

ping_server() {
  mariadb-admin --no-defaults --protocol=socket --socket="$socket" --user=root \
    --connect-timeout=1 ping >/dev/null 2>&1
}

# The throwaway CA, the server's key and certificate signed by it, and a
# second CA that signed nothing here. EC keys: made in milliseconds.
make_certificates() {
  command -v openssl >/dev/null || die "openssl is needed for --tls"
  (
    umask 077
    mkdir -p "$tlsdir"
    cd "$tlsdir"
    local key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    openssl req -x509 "${key[@]}" -keyout ca.key -out ca.pem -days 2 \
      -subj "/CN=kq230 throwaway CA" 2>/dev/null
    openssl req -x509 "${key[@]}" -keyout other-ca.key -out other-ca.pem -days 2 \
      -subj "/CN=kq230 other CA" 2>/dev/null
    openssl req "${key[@]}" -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null
    printf '%s\n' "basicConstraints=CA:FALSE" "subjectAltName=IP:127.0.0.1,DNS:localhost" \
      "extendedKeyUsage=serverAuth" >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
      -out server.pem -days 2 -extfile server.ext 2>/dev/null
    rm -f server.csr server.ext ca.srl other-ca.key
    chmod 644 ca.pem other-ca.pem server.pem
  ) || die "the TLS certificates could not be made"
}

# Starts mariadbd on $1 and waits until it answers. Returns 0 when it is up,
# 2 when the port was taken, 1 on any other failure.
launch() {
  local port=$1
  : >"$errlog"
  local bind=127.0.0.1
  local tls_args=()
  if [ -d "$tlsdir" ]; then
    bind=127.0.0.1,$OTHER_HOST
    tls_args=(--ssl-ca="$tlsdir/ca.pem" --ssl-cert="$tlsdir/server.pem"
      --ssl-key="$tlsdir/server.key")
  fi
  local rollback_args=()
  [ ! -e "$rollback_file" ] || rollback_args=(--innodb-rollback-on-timeout=ON)
  # setsid and closed standard streams: the server must outlive this script and
  # must not hold open the pipes of whoever ran it (CTest waits for those).
  # A minute for a client's handshake (the server's default is 10 s): an
  # emulated, sanitized client on a busy machine can take longer than that to
  # answer TLS, and the server would reset its connection.
  setsid /usr/sbin/mariadbd --no-defaults \
    --datadir="$datadir" --socket="$socket" --port="$port" --bind-address="$bind" \
    --user=root --pid-file="$pidfile" --log-error="$errlog" --tmpdir="$dir/tmp" \
    --skip-name-resolve --skip-log-bin \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size=256M --innodb-log-file-size=64M \
    --innodb-flush-log-at-trx-commit=2 --innodb-doublewrite=0 \
    --max-allowed-packet=64M --connect-timeout=60 "${tls_args[@]}" "${rollback_args[@]}" \
    </dev/null >"$dir/mysqld.out" 2>&1 &
  local launched=$!
  local deadline=$((SECONDS + START_TIMEOUT_S))
  until ping_server; do
    if ! kill -0 "$launched" 2>/dev/null; then
      wait "$launched" 2>/dev/null || true
      grep -qiE 'address already in use|bind on tcp/ip port' "$errlog" && return 2
      return 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "mariadb-server.sh: server did not answer within ${START_TIMEOUT_S}s" >&2
      kill -KILL "$launched" 2>/dev/null || true
      return 1
    fi
    sleep 0.1
  done
}

start() {
  stop_server
  remove_files
  mkdir -p "$dir/tmp" || die "cannot create $dir"
  if [ $((${#dir} + 12)) -gt 107 ]; then
    local short
    short=$(mktemp -d /tmp/kqmariadb.XXXXXX)
    echo "$short" >"$socket_dir_file"
    socket=$short/mysqld.sock
  fi
  # Whatever fails from here on, no server is left running behind the failure.
  trap '[ $? -eq 0 ] || stop_server' EXIT

  # The bootstrap server's temporary tables in the directory's own tmp:
  # installs that run side by side (a test's own server beside the
  # fixture's) must not meet in /tmp.
  mkdir -p "$dir/tmp"
  mariadb-install-db --no-defaults --datadir="$datadir" --user=root \
    --auth-root-authentication-method=normal --skip-name-resolve --skip-test-db \
    --tmpdir="$dir/tmp" \
    >"$dir/install.log" 2>&1 || { cat "$dir/install.log" >&2; die "mariadb-install-db failed"; }
  rm -f "$dir/install.log"
  [ "$tls" -eq 0 ] || make_certificates
  [ "$rollback_on_timeout" -eq 0 ] || : >"$rollback_file"

  local port rc attempt
  for ((attempt = 1; attempt <= PORT_ATTEMPTS; attempt++)); do
    port=$(free_port)
    rc=0
    launch "$port" || rc=$?
    [ "$rc" -eq 2 ] || break
  done
  if [ "$rc" -ne 0 ]; then
    echo "---- $errlog" >&2
    cat "$errlog" >&2 || true
    echo "---- $dir/mysqld.out" >&2
    cat "$dir/mysqld.out" >&2 || true
    die "server did not start"
  fi

  local pid
  pid=$(running_pid) || die "server answers but $pidfile names no server of $datadir"

  # Letters and digits only: the password travels through SQL text and env lines.
  local password
  password=$(head -c 48 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  password=${password:0:24}
  [ ${#password} -ge 16 ] || die "could not generate a password"

  # The password goes to the client on its standard input, never on a command
  # line that ps would show.
  sql_as_root <<EOF
DELETE FROM mysql.global_priv WHERE User = 'root' AND Host <> 'localhost';
DELETE FROM mysql.global_priv WHERE User = '';
DELETE FROM mysql.proxies_priv WHERE Host <> 'localhost';
FLUSH PRIVILEGES;
CREATE DATABASE kqtest;
CREATE USER 'kqtest'@'localhost' IDENTIFIED BY '$password';
CREATE USER 'kqtest'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON kqtest.* TO 'kqtest'@'localhost';
GRANT ALL PRIVILEGES ON kqtest.* TO 'kqtest'@'127.0.0.1';
GRANT ALL PRIVILEGES ON kqbench.* TO 'kqtest'@'localhost';
GRANT ALL PRIVILEGES ON kqbench.* TO 'kqtest'@'127.0.0.1';
EOF
  if [ "$tls" -eq 1 ]; then
    sql_as_root <<EOF
CREATE USER 'kqtest'@'$OTHER_HOST' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON kqtest.* TO 'kqtest'@'$OTHER_HOST';
EOF
  fi

  # Written whole under another name, then renamed: a reader never sees half a file.
  (
    umask 077
    cat >"$envfile.tmp" <<EOF
KQ_MARIADB_HOST=127.0.0.1
KQ_MARIADB_PORT=$port
KQ_MARIADB_SOCKET=$socket
KQ_MARIADB_USER=kqtest
KQ_MARIADB_PASSWORD=$password
KQ_MARIADB_DATABASE=kqtest
KQ_MARIADB_PID=$pid
EOF
    if [ "$tls" -eq 1 ]; then
      cat >>"$envfile.tmp" <<EOF
KQ_MARIADB_TLS_CA=$tlsdir/ca.pem
KQ_MARIADB_TLS_OTHER_CA=$tlsdir/other-ca.pem
KQ_MARIADB_TLS_OTHER_HOST=$OTHER_HOST
EOF
    fi
  )
  mv -f "$envfile.tmp" "$envfile"
  echo "mariadb-server.sh: server $pid on 127.0.0.1:$port and $socket; facts in $envfile"
}

stop() {
  stop_server
  remove_files
}

# A crash, for the tests of what the driver does when its server goes away:
# nothing is flushed or removed, so the server's own recovery runs on restart.
kill_server() {
  local pid
  pid=$(running_pid) || die "no server of $datadir is running"
  kill -KILL "$pid" 2>/dev/null || true
  local deadline=$((SECONDS + STOP_TIMEOUT_S))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || die "server $pid outlived KILL for ${STOP_TIMEOUT_S}s"
    sleep 0.1
  done
  echo "mariadb-server.sh: server $pid killed; data kept in $datadir"
}

# The value of KEY in server.env (the facts start wrote).
fact() {
  sed -n "s/^$1=//p" "$envfile"
}

# The same server again: clients that kept the facts (port, socket, password)
# reach it as before. A server of DIR that still runs is stopped first.
restart() {
  [ -s "$envfile" ] && [ -d "$datadir" ] || die "$dir holds no server that start made"
  local port
  port=$(fact KQ_MARIADB_PORT)
  [[ $port =~ ^[0-9]+$ ]] || die "$envfile names no port"
  [ "$(fact KQ_MARIADB_SOCKET)" = "$socket" ] || die "$envfile names another socket than $socket"
  stop_server
  mkdir -p "$dir/tmp"
  local rc=0
  launch "$port" || rc=$?
  if [ "$rc" -ne 0 ]; then
    [ "$rc" -ne 2 ] || echo "mariadb-server.sh: port $port is taken by another process" >&2
    echo "---- $errlog" >&2
    cat "$errlog" >&2 || true
    die "server did not start again"
  fi
  local pid
  pid=$(running_pid) || die "server answers but $pidfile names no server of $datadir"
  echo "mariadb-server.sh: server $pid again on 127.0.0.1:$port and $socket; facts in $envfile"
}

case $command in
  start) start ;;
  stop) stop ;;
  kill) kill_server ;;
  restart) restart ;;
  *) usage ;;
esac
