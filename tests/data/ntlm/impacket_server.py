#!/usr/bin/python3
"""The server side of an NTLM login, played with impacket's ntlm module for the peer test.

  impacket_server.py challenge NEGOTIATE_HEX WITH_TIMESTAMP
      prints the hex of a CHALLENGE answering the NEGOTIATE (WITH_TIMESTAMP 1: its target
      information carries MsvAvTimestamp)
  impacket_server.py verify NEGOTIATE_HEX CHALLENGE_HEX AUTHENTICATE_HEX USER DOMAIN PASSWORD
      checks the AUTHENTICATE against the password the server knows; prints OK and exits 0, or
      prints FAIL and the reason and exits 1

Every check uses impacket's own parsers and key derivation (NTOWFv2, hmac_md5, AV_PAIRS).
"""
import calendar
import os
import struct
import sys
import time

from impacket import ntlm


def fail(reason):
    print("FAIL " + reason)
    sys.exit(1)


def make_challenge(negotiate_hex, with_timestamp):
    negotiate = ntlm.NTLMAuthNegotiate()
    negotiate.fromString(bytes.fromhex(negotiate_hex))
    if not negotiate["flags"] & ntlm.NTLMSSP_NEGOTIATE_UNICODE:
        fail("the NEGOTIATE does not offer Unicode")
    pairs = ntlm.AV_PAIRS()
    pairs[ntlm.NTLMSSP_AV_HOSTNAME] = "MAILHOST".encode("utf-16le")
    pairs[ntlm.NTLMSSP_AV_DOMAINNAME] = "EXAMPLE".encode("utf-16le")
    pairs[ntlm.NTLMSSP_AV_DNS_HOSTNAME] = "mailhost.example.test".encode("utf-16le")
    pairs[ntlm.NTLMSSP_AV_DNS_DOMAINNAME] = "example.test".encode("utf-16le")
    if with_timestamp:
        pairs[ntlm.NTLMSSP_AV_TIME] = struct.pack(
            "<q", 116444736000000000 + calendar.timegm(time.gmtime()) * 10000000)
    challenge = ntlm.NTLMAuthChallenge()
    challenge["flags"] = (ntlm.NTLMSSP_NEGOTIATE_UNICODE | ntlm.NTLMSSP_NEGOTIATE_NTLM
                          | ntlm.NTLMSSP_REQUEST_TARGET | ntlm.NTLMSSP_TARGET_TYPE_SERVER
                          | ntlm.NTLMSSP_NEGOTIATE_TARGET_INFO | ntlm.NTLMSSP_NEGOTIATE_VERSION
                          | (negotiate["flags"] & (ntlm.NTLMSSP_NEGOTIATE_EXTENDED_SESSIONSECURITY
                                                   | ntlm.NTLMSSP_NEGOTIATE_128
                                                   | ntlm.NTLMSSP_NEGOTIATE_56)))
    name = "EXAMPLE".encode("utf-16le")
    av = pairs.getData()
    challenge["domain_len"] = challenge["domain_max_len"] = len(name)
    challenge["domain_offset"] = 56
    challenge["domain_name"] = name
    challenge["challenge"] = os.urandom(8)
    challenge["TargetInfoFields_len"] = challenge["TargetInfoFields_max_len"] = len(av)
    challenge["TargetInfoFields_offset"] = 56 + len(name)
    challenge["TargetInfoFields"] = av
    challenge["Version"] = b"\x06\x01\xb1\x1d\x00\x00\x00\x0f"
    challenge["VersionLen"] = 8
    print(challenge.getData().hex())


def verify(negotiate_hex, challenge_hex, authenticate_hex, user, domain, password):
    negotiate = bytes.fromhex(negotiate_hex)
    challenge_bytes = bytes.fromhex(challenge_hex)
    message = bytes.fromhex(authenticate_hex)
    challenge = ntlm.NTLMAuthChallenge()
    challenge.fromString(challenge_bytes)
    server_pairs = ntlm.AV_PAIRS(challenge["TargetInfoFields"])
    auth = ntlm.NTLMAuthChallengeResponse()
    auth.fromString(message)

    sent_user = auth["user_name"].decode("utf-16le")
    sent_domain = auth["domain_name"].decode("utf-16le")
    if sent_user.upper() != user.upper() or sent_domain != domain:
        fail("names %r %r" % (sent_user, sent_domain))
    nt = auth["ntlm"]
    if len(nt) <= 24:
        fail("not an NTLMv2 response (%d bytes)" % len(nt))
    proof, temp = nt[:16], nt[16:]
    key = ntlm.NTOWFv2(sent_user, password, sent_domain)
    if ntlm.hmac_md5(key, challenge["challenge"] + temp) != proof:
        fail("NTProofStr")
    if temp[:2] != b"\x01\x01" or temp[-4:] != b"\x00" * 4:
        fail("blob layout")
    client_pairs = ntlm.AV_PAIRS(temp[28:-4])
    for av_id, value in server_pairs.fields.items():
        if av_id != ntlm.NTLMSSP_AV_EOL and client_pairs[av_id] != value:
            fail("target information pair %d not copied" % av_id)
    session_base_key = ntlm.hmac_md5(key, proof)
    server_time = server_pairs[ntlm.NTLMSSP_AV_TIME]
    client_challenge = temp[16:24]
    if server_time is None:
        lm = ntlm.hmac_md5(key, challenge["challenge"] + client_challenge) + client_challenge
        if auth["lanman"] != lm:
            fail("LMv2 response")
    else:
        if temp[8:16] != server_time[1]:
            fail("the blob's time is not the server's")
        if auth["lanman"] != b"\x00" * 24:
            fail("LM field not zero")
        flags = client_pairs[ntlm.NTLMSSP_AV_FLAGS]
        if flags is None or not struct.unpack("<L", flags[1])[0] & 2:
            fail("MsvAvFlags without the MIC bit")
        zeroed = message[:72] + b"\x00" * 16 + message[88:]
        if ntlm.hmac_md5(session_base_key, negotiate + challenge_bytes + zeroed) != message[72:88]:
            fail("MIC")
    print("OK")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "challenge":
        make_challenge(sys.argv[2], sys.argv[3] == "1")
    elif len(sys.argv) == 8 and sys.argv[1] == "verify":
        verify(*sys.argv[2:])
    else:
        print(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main()
