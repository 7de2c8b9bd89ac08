# Reads MIME files with Python's email package (policy.default) and prints one line per fact:
#   H <field> <hex of the decoded value>      Subject
#   A <field> <hex of display name> <address> each address of From, To and Cc
#   P <path> <media type> <number of parts>   a multipart node
#   L <path> <media type> <hex of payload>    a leaf: text decoded to UTF-8 with LF line ends,
#                                             other payloads as their decoded bytes
#   DEFECT <path> <name>                      every defect the parser reported
# Files are separated by a line "=".
import sys
from email import policy
from email.parser import BytesParser


def text_bytes(s):
    return s.replace('\r\n', '\n').replace('\r', '\n').encode('utf-8')


def describe(msg, out):
    if msg['subject'] is not None:
        out.append('H subject ' + text_bytes(str(msg['subject'])).hex())
        for d in msg['subject'].defects:
            out.append('DEFECT subject ' + type(d).__name__)
    for name in ('from', 'to', 'cc'):
        h = msg[name]
        if h is None:
            continue
        for d in h.defects:
            out.append('DEFECT ' + name + ' ' + type(d).__name__)
        for a in h.addresses:
            out.append('A %s %s %s' % (name, a.display_name.encode('utf-8').hex(), a.addr_spec))

    def walk(part, path):
        for d in part.defects:
            out.append('DEFECT %s %s' % (path, type(d).__name__))
        ct = part.get_content_type()
        if part.is_multipart():
            kids = part.get_payload()
            out.append('P %s %s %d' % (path, ct, len(kids)))
            for i, p in enumerate(kids):
                walk(p, path + '.' + str(i))
            return
        if part.get_content_maintype() == 'text':
            data = text_bytes(part.get_content())
        else:
            data = part.get_payload(decode=True) or b''
        out.append('L %s %s %s' % (path, ct, data.hex()))

    walk(msg, '0')


for name in sys.argv[1:]:
    with open(name, 'rb') as f:
        msg = BytesParser(policy=policy.default).parse(f)
    lines = []
    describe(msg, lines)
    sys.stdout.write('\n'.join(lines) + '\n=\n')
