#!/usr/bin/env bash
# Runs exim in the foreground for a test: SMTP on 127.0.0.1, everything (configuration, spool,
# logs, mail) under the directory given, nothing of the system's exim configuration or spool used.
# Started by the tests through ServerProcess, which stops its process group.
#
#   start_exim.sh DIR PORT [EXIM]
#
# EXIM is the exim binary to run (default: exim4 on PATH or in /usr/sbin); it may be one unpacked
# outside the system's MTA (scripts/setup.sh does that when another MTA is installed), as exim
# re-runs itself by the path the configuration gives.
#
# The only local domain is bounce.test. Mail for these local parts is kept, each in a Maildir of
# its own under DIR/mail/<local part>:
#   sender   the sender of the test messages; the bounces and warnings exim writes arrive here
#   full     a mailbox with a quota of 16 bytes, so every message overflows it; it bounces once
#            the retries have run out, after a second or two, with no warning before
#   slow     never delivered: the router defers it, and one warning goes out after a second
# Any other local part is unknown and bounces at once. Queue runs are every second.
# Exim runs as "nobody" when started as root (root gets no deliveries), else as the calling user.
set -euo pipefail
export PATH=$PATH:/usr/sbin:/sbin
dir=$1 port=$2
exim=${3:-$(command -v exim4 || echo /usr/sbin/exim4)}
mkdir -p "$dir/spool" "$dir/log" "$dir/mail"

if [ "$(id -u)" -eq 0 ]; then
    run_user=nobody run_group=$(id -gn nobody)
else
    run_user=$(id -un) run_group=$(id -gn)
fi

cat > "$dir/exim.conf" <<CONF
keep_environment =
exim_path = $exim
primary_hostname = bounce.test
qualify_domain = bounce.test
domainlist local_domains = bounce.test
spool_directory = $dir/spool
log_file_path = $dir/log/%slog
pid_file_path = $dir/exim.pid
daemon_smtp_ports = $port
local_interfaces = <; 127.0.0.1
host_lookup =
rfc1413_hosts =
tls_advertise_hosts =
exim_user = $run_user
exim_group = $run_group
delay_warning = 1s:1h
delay_warning_condition = \${if match{\$h_to:}{full@}{no}{yes}}
acl_smtp_rcpt = acl_rcpt

begin acl
acl_rcpt:
  accept

begin routers
slow:
  driver = redirect
  domains = +local_domains
  local_parts = slow
  allow_defer
  data = :defer: the mailbox is being moved, try again later
full:
  driver = accept
  domains = +local_domains
  local_parts = full
  transport = full_maildir
keep:
  driver = accept
  domains = +local_domains
  local_parts = sender
  transport = maildir

begin transports
maildir:
  driver = appendfile
  directory = $dir/mail/\${local_part_data}
  maildir_format
  user = $run_user
  group = $run_group
  mode = 0644
full_maildir:
  driver = appendfile
  directory = $dir/mail/\${local_part_data}
  maildir_format
  user = $run_user
  group = $run_group
  quota = 16

begin retry
full@bounce.test  *      F,1s,1s
*                 *      F,1h,1s
CONF

chown -R "$run_user:$run_group" "$dir/spool" "$dir/log" "$dir/mail"
exec "$exim" -C "$dir/exim.conf" -bdf -q1s -oX "$port"
