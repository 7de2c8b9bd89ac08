#!/usr/bin/env bash
# Runs dovecot in the foreground for a test: IMAP, IMAPS, POP3 and POP3S on 127.0.0.1, everything
# (configuration, sockets, state, logs, mail) under the directory given, nothing of the system's
# dovecot used. Started by the tests through ServerProcess, which stops its process group.
#
#   start_dovecot.sh DIR PKI_DIR IMAP_PORT IMAPS_PORT POP3_PORT POP3S_PORT [LMTP_PORT]
#
# With LMTP_PORT it also takes mail by LMTP there (for a mail server in front of it); the local
# part of a recipient names the user.
#
# Users (passwd-file passdb, passwords stored as CRAM-MD5 so that CRAM-MD5 logins work too):
#   tester / tester-secret   with one message in INBOX (Maildir)
#   empty  / empty-secret    with no mail
# Mail belongs to the running user, or to "nobody" when that is root (dovecot refuses uid 0).
set -euo pipefail
export PATH=$PATH:/usr/sbin:/sbin
dir=$1 pki=$2 imap=$3 imaps=$4 pop3=$5 pop3s=$6 lmtp=${7:-}
protocols="imap pop3"
lmtp_service=""
if [ -n "$lmtp" ]; then
    protocols="imap pop3 lmtp"
    lmtp_service="service lmtp {
  inet_listener lmtp {
    address = 127.0.0.1
    port = $lmtp
  }
}
protocol lmtp {
  auth_username_format = %Ln
}"
fi
mkdir -p "$dir/run" "$dir/state" "$dir/home"
chmod 755 "$dir"

if [ "$(id -u)" -eq 0 ]; then
    mail_uid=$(id -u nobody) mail_gid=$(id -g nobody)
    internal=""
else
    mail_uid=$(id -u) mail_gid=$(id -g)
    me=$(id -un)
    internal="default_internal_user = $me
default_login_user = $me
default_internal_group = $(id -gn)"
fi

cp "$pki/server.pem" "$dir/server.pem"
cp "$pki/server.key" "$dir/server.key"

cat > "$dir/dovecot.conf" <<CONF
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/dovecot.log
instance_name = varnock-test-$imap
protocols = $protocols
listen = 127.0.0.1
$internal
ssl = yes
ssl_cert = <$dir/server.pem
ssl_key = <$dir/server.key
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
auth_mechanisms = plain login cram-md5
# Tests try wrong passwords on purpose; they need not wait for the answer.
auth_failure_delay = 0
first_valid_uid = $mail_uid
last_valid_uid = $mail_uid
first_valid_gid = $mail_gid
last_valid_gid = $mail_gid
mail_location = maildir:~/Maildir
passdb {
  driver = passwd-file
  args = scheme=CRAM-MD5 $dir/passwd
}
userdb {
  driver = static
  args = uid=$mail_uid gid=$mail_gid home=$dir/home/%u
}
service imap-login {
  chroot =
  inet_listener imap {
    address = 127.0.0.1
    port = $imap
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $imaps
    ssl = yes
  }
}
service pop3-login {
  chroot =
  inet_listener pop3 {
    address = 127.0.0.1
    port = $pop3
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $pop3s
    ssl = yes
  }
}
$lmtp_service
service anvil {
  chroot =
}
service stats {
  unix_listener stats-reader {
    mode = 0666
  }
  unix_listener stats-writer {
    mode = 0666
  }
}
CONF

: > "$dir/passwd"
for user in tester:tester-secret empty:empty-secret; do
    name=${user%%:*} pass=${user#*:}
    hash=$(doveadm -c "$dir/dovecot.conf" pw -s CRAM-MD5 -p "$pass")
    echo "$name:$hash" >> "$dir/passwd"
    mkdir -p "$dir/home/$name/Maildir/cur" "$dir/home/$name/Maildir/new" "$dir/home/$name/Maildir/tmp"
done

# The seeded message, with CRLF line ends as it would travel.
printf 'From: Sender <sender@example.test>\r\nTo: tester@example.test\r\nSubject: Seeded message\r\nMessage-ID: <seed-1@example.test>\r\n\r\nHello from the test Maildir.\r\n' \
    > "$dir/home/tester/Maildir/new/1000000000.M1P1.varnock-test"
chown -R "$mail_uid:$mail_gid" "$dir/home"

exec dovecot -F -c "$dir/dovecot.conf"
