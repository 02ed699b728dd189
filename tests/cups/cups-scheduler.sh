#!/bin/sh
# A private CUPS scheduler for tests, all of it in one folder: its own
# configuration, spool, logs and a Unix socket (no TCP port), reached by
# setting CUPS_SERVER=<folder>/cups.sock. Its backends are the system's
# plus "capture" (see capture-backend) for printing into <folder>/capture.
#
#   cups-scheduler.sh configure FOLDER   write the configuration only
#   cups-scheduler.sh start FOLDER       configure, start cupsd, wait until it answers;
#                                        prints CUPS_SERVER=FOLDER/cups.sock
#   cups-scheduler.sh stop FOLDER        stop the cupsd that "start" started
#
# As root the scheduler runs its filters and backends as "lp", so the folder
# is left readable by all and the capture folder writable by all.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
command=${1:-}
root=${2:-}
[ -n "$command" ] && [ -n "$root" ] || { echo "usage: $0 configure|start|stop FOLDER" >&2; exit 2; }
mkdir -p "$root"
root=$(cd "$root" && pwd)
sock="$root/cups.sock"

configure() {
  mkdir -p "$root/etc" "$root/spool/tmp" "$root/cache" "$root/state" "$root/log" "$root/bin/backend" "$root/capture"
  chmod 755 "$root" "$root/bin" "$root/bin/backend"
  chmod 1777 "$root/spool/tmp"
  chmod 777 "$root/capture"
  for d in cgi-bin daemon driver filter monitor notifier; do
    [ -e "/usr/lib/cups/$d" ] && ln -sfn "/usr/lib/cups/$d" "$root/bin/$d"
  done
  for b in /usr/lib/cups/backend/*; do
    ln -sfn "$b" "$root/bin/backend/$(basename "$b")"
  done
  cp "$here/capture-backend" "$root/bin/backend/capture"
  chmod 755 "$root/bin/backend/capture"

  if [ "$(id -u)" -eq 0 ]; then
    user_lines="User lp
Group lp
SystemGroup root"
  else
    user_lines="SystemGroup $(id -gn)"
  fi

  cat > "$root/etc/cupsd.conf" <<CONF
Listen $sock
LogLevel warn
MaxLogSize 0
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
DefaultAuthType None
PreserveJobFiles No
PreserveJobHistory No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF

  cat > "$root/etc/cups-files.conf" <<CONF
ServerRoot $root/etc
ServerBin $root/bin
DataDir /usr/share/cups
RequestRoot $root/spool
TempDir $root/spool/tmp
CacheDir $root/cache
StateDir $root/state
AccessLog $root/log/access_log
ErrorLog $root/log/error_log
PageLog $root/log/page_log
Printcap $root/state/printcap
FileDevice Yes
$user_lines
CONF
}

case "$command" in
  configure)
    configure
    ;;
  start)
    configure
    cupsd -f -c "$root/etc/cupsd.conf" -s "$root/etc/cups-files.conf" > "$root/log/cupsd.out" 2>&1 &
    echo $! > "$root/cupsd.pid"
    i=0
    until lpstat -h "$sock" -r 2>/dev/null | grep -q "is running"; do
      i=$((i + 1))
      if [ $i -gt 200 ] || ! kill -0 "$(cat "$root/cupsd.pid")" 2>/dev/null; then
        echo "cupsd did not start:" >&2
        cat "$root/log/error_log" "$root/log/cupsd.out" >&2 2>/dev/null || true
        exit 1
      fi
      sleep 0.05
    done
    echo "CUPS_SERVER=$sock"
    ;;
  stop)
    if [ -f "$root/cupsd.pid" ]; then
      pid=$(cat "$root/cupsd.pid")
      kill "$pid" 2>/dev/null || true
      i=0
      while kill -0 "$pid" 2>/dev/null && [ $i -lt 200 ]; do i=$((i + 1)); sleep 0.05; done
      kill -9 "$pid" 2>/dev/null || true
      rm -f "$root/cupsd.pid"
    fi
    ;;
  *)
    echo "usage: $0 configure|start|stop FOLDER" >&2
    exit 2
    ;;
esac
