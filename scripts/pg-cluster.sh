#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests: its data, log and Unix socket in one folder,
# no TCP port, run by an unprivileged user.
#
#   scripts/pg-cluster.sh start DIR   creates DIR (which must not exist), starts the server
#                                     and prints the connect string of its test database
#   scripts/pg-cluster.sh stop DIR [immediate]
#                                     stops the server (at once with "immediate")
#   scripts/pg-cluster.sh restart DIR starts a stopped server again
#
# The superuser "tabload" logs in over the socket without a password; the role
# "tabload_pw" needs its password "tabload-test-password" (for the wrong-password tests).
# When run as root, the server runs as the user "nobody" (or $TABLOAD_PG_USER).
set -euo pipefail

command=${1:?usage: pg-cluster.sh start|stop|restart DIR}
dir=${2:?usage: pg-cluster.sh start|stop|restart DIR}

bindir=""
if command -v initdb >/dev/null 2>&1; then
  bindir=$(dirname "$(readlink -f "$(command -v initdb)")")
else
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V); do bindir=$d; done
fi
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "pg-cluster: no PostgreSQL server programs found (install postgresql)" >&2
  exit 1
fi

# Runs a command as the cluster's owner.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "${TABLOAD_PG_USER:-nobody}" -- "$@"
  else
    "$@"
  fi
}

case "$command" in
  start)
    if [ -e "$dir" ]; then
      echo "pg-cluster: $dir exists already" >&2
      exit 1
    fi
    mkdir -m 0700 "$dir"
    if [ "$(id -u)" -eq 0 ] && ! runuser -u "${TABLOAD_PG_USER:-nobody}" -- test -x "$(dirname "$dir")"; then
      echo "pg-cluster: ${TABLOAD_PG_USER:-nobody} cannot reach $(dirname "$dir")" >&2
      rmdir "$dir"
      exit 1
    fi
    if [ "$(id -u)" -eq 0 ]; then chown "${TABLOAD_PG_USER:-nobody}:" "$dir"; fi
    dir=$(cd "$dir" && pwd)
    as_owner "$bindir/initdb" -D "$dir/data" -U tabload --auth=trust --encoding=UTF8 --no-locale -N \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir'
max_connections = 60
fsync = off
full_page_writes = off
CONF
    # The first line that matches decides: the password role needs its password.
    cat >"$dir/data/pg_hba.conf" <<HBA
local all tabload_pw scram-sha-256
local all all trust
HBA
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -s start >/dev/null ||
      { cat "$dir/server.log" >&2; exit 1; }
    "$bindir/psql" -q -X -h "$dir" -U tabload -d postgres -v ON_ERROR_STOP=1 >/dev/null <<SQL
create database tabload_test;
create role tabload_pw login password 'tabload-test-password';
grant all on database tabload_test to tabload_pw;
\\connect tabload_test
grant all on schema public to tabload_pw;
SQL
    echo "postgresql:///tabload_test?host=$dir&user=tabload"
    ;;
  stop)
    mode=${3:-fast}
    as_owner "$bindir/pg_ctl" -D "$dir/data" -w -s -m "$mode" stop
    ;;
  restart)
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -s start >/dev/null
    ;;
  *)
    echo "pg-cluster: unknown command $command" >&2
    exit 2
    ;;
esac
