#!/usr/bin/env bash
# Runs a Postfix instance in the foreground for a test: SMTP with STARTTLS and Cyrus SASL on one
# port of 127.0.0.1, everything (configuration, queue, data, log, mail, SASL users) under the
# directory given. The system's Postfix is neither read nor started: the instance has its own
# config_directory, and its master process is exec'd here, so it keeps this script's process id
# and ServerProcess stops it (and the daemons it spawned, which share its process group).
#
#   start_postfix.sh DIR PKI_DIR PORT [LMTP_PORT]
#
# Domains and users:
#   postfix.test   virtual mailboxes alice, bob, sender (Maildir under DIR/mail/<name>/)
#   lmtp.test      tester, handed by LMTP to 127.0.0.1:LMTP_PORT (when given)
#   SASL (sasldb in DIR, realm postfix.test): mailer / postfix-secret
# No other destination is reached: relaying needs a login, and every transport off this machine
# is an error transport.
# Postfix's master program runs only as root; it drops to the postfix user for its daemons.
set -euo pipefail
export PATH=$PATH:/usr/sbin:/sbin
dir=$1 pki=$2 port=$3 lmtp=${4:-}
daemons=$(postconf -dh daemon_directory)

if [ "$(id -u)" -ne 0 ]; then
    echo "start_postfix.sh: Postfix's master runs only as root" >&2
    exit 2
fi

# Debian's Postfix reads the SASL configuration from config_directory/sasl.
sasl=$dir/conf/sasl
mkdir -p "$dir/conf" "$dir/queue" "$dir/data" "$sasl" "$dir/mail"
chmod 755 "$dir" "$dir/conf" "$sasl"
mail_uid=$(id -u nobody) mail_gid=$(id -g nobody)
chown "$mail_uid:$mail_gid" "$dir/mail"
chown postfix "$dir/data"

cp "$pki/server.pem" "$dir/conf/server.pem"
cp "$pki/server.key" "$dir/conf/server.key"
chmod 600 "$dir/conf/server.key"

transport=""
if [ -n "$lmtp" ]; then
    transport="lmtp.test lmtp:inet:127.0.0.1:$lmtp"
fi
printf '%s\n' "$transport" > "$dir/conf/transport"
{
    for user in alice bob sender; do echo "$user@postfix.test $user/"; done
    [ -n "$lmtp" ] && echo "tester@lmtp.test lmtp"
    true
} > "$dir/conf/vmailbox"

cat > "$dir/conf/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $dir/queue
data_directory = $dir/data
maillog_file = $dir/maillog
maillog_file_prefixes = $dir
myhostname = mx.postfix.test
mydomain = postfix.test
myorigin = postfix.test
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mydestination =
mynetworks =
local_recipient_maps =
alias_maps =
alias_database =
smtpd_peername_lookup = no
smtpd_banner = \$myhostname ESMTP test instance
message_size_limit = 52428800
virtual_mailbox_limit = 0
smtputf8_enable = no
biff = no
virtual_mailbox_domains = postfix.test lmtp.test
virtual_mailbox_maps = texthash:$dir/conf/vmailbox
virtual_mailbox_base = $dir/mail
virtual_uid_maps = static:$mail_uid
virtual_gid_maps = static:$mail_gid
virtual_minimum_uid = $mail_uid
transport_maps = texthash:$dir/conf/transport
default_transport = error:this test instance delivers nowhere else
relay_transport = error:this test instance relays nowhere
smtpd_relay_restrictions = permit_sasl_authenticated, reject_unauth_destination
smtpd_tls_security_level = may
smtpd_tls_cert_file = $dir/conf/server.pem
smtpd_tls_key_file = $dir/conf/server.key
smtpd_tls_auth_only = no
smtpd_sasl_auth_enable = yes
smtpd_sasl_type = cyrus
smtpd_sasl_path = smtpd
cyrus_sasl_config_path = $sasl
smtpd_sasl_local_domain = postfix.test
smtpd_sasl_security_options = noanonymous
# Tests try wrong passwords on purpose.
smtpd_error_sleep_time = 0
smtpd_soft_error_limit = 100
smtpd_hard_error_limit = 200
queue_run_delay = 5s
minimal_backoff_time = 5s
maximal_backoff_time = 10s
CONF

cat > "$dir/conf/master.cf" <<CONF
127.0.0.1:$port inet n - n - - smtpd
pickup    unix  n - n 60 1 pickup
cleanup   unix  n - n - 0 cleanup
qmgr      unix  n - n 300 1 qmgr
tlsmgr    unix  - - n 1000? 1 tlsmgr
rewrite   unix  - - n - - trivial-rewrite
bounce    unix  - - n - 0 bounce
defer     unix  - - n - 0 bounce
trace     unix  - - n - 0 bounce
verify    unix  - - n - 1 verify
flush     unix  n - n 1000? 0 flush
proxymap  unix  - - n - - proxymap
proxywrite unix - - n - 1 proxymap
smtp      unix  - - n - - smtp
relay     unix  - - n - - smtp
showq     unix  n - n - - showq
error     unix  - - n - - error
retry     unix  - - n - - error
discard   unix  - - n - - discard
local     unix  - n n - - local
virtual   unix  - n n - - virtual
lmtp      unix  - - n - - lmtp
anvil     unix  - - n - 1 anvil
scache    unix  - - n - 1 scache
postlog   unix-dgram n - n - 1 postlogd
CONF

cat > "$sasl/smtpd.conf" <<CONF
pwcheck_method: auxprop
auxprop_plugin: sasldb
sasldb_path: $sasl/sasldb2
mech_list: PLAIN LOGIN CRAM-MD5 NTLM
CONF
echo -n "postfix-secret" | saslpasswd2 -p -c -f "$sasl/sasldb2" -u postfix.test mailer
chown postfix "$sasl/sasldb2"
chmod 600 "$sasl/sasldb2"

# The queue's directories with the owners and modes Postfix wants (what "postfix check" would
# make, without its look at the system's installation).
queue=$dir/queue
chmod 755 "$queue"
mkdir -p "$queue/pid"
chmod 755 "$queue/pid"
for d in active bounce corrupt defer deferred flush hold incoming private saved trace; do
    mkdir -p "$queue/$d"
    chown postfix:root "$queue/$d"
    chmod 700 "$queue/$d"
done
mkdir -p "$queue/public" "$queue/maildrop"
chown postfix:postdrop "$queue/public" "$queue/maildrop"
chmod 710 "$queue/public"
chmod 730 "$queue/maildrop"
exec "$daemons/master" -c "$dir/conf"
