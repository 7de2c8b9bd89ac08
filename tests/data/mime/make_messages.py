# Writes test messages made with Python's email package into the directory argv[1], one file per
# message, each in the line ends the name says (.crlf, .lf, .cr).
import os
import sys
from email import policy
from email.message import EmailMessage
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.headerregistry import Address

out_dir = sys.argv[1]
PDF = bytes(range(256)) * 4 + b'%PDF-1.4\x00\x00end'
PNG = b'\x89PNG\r\n\x1a\n' + bytes(range(200))


def base(subject):
    m = EmailMessage()
    m['Subject'] = subject
    m['From'] = Address('J\u00f6rg M\u00fcller', 'jm', 'example.de')
    m['To'] = [Address('Ann Lee', 'ann', 'example.com'), Address('', 'bob', 'example.org'),
               Address('Zo\u00eb, the "Boss"', 'zoe', 'example.net')]
    m['Cc'] = 'carol@example.com'
    return m


msgs = {}

m = base('Plain 8bit \u20ac and caf\u00e9')
m.set_content('Gr\u00fc\u00dfe aus K\u00f6ln\nzweite Zeile\n', cte='8bit')
msgs['plain8bit'] = m

m = base('Quoted printable')
m.set_content('caf\u00e9 ' * 40 + '\nend of line   \n', charset='iso-8859-1',
              cte='quoted-printable')
msgs['qp'] = m

m = base('Alternative with attachments \u65e5\u672c\u8a9e\u306e\u4ef6\u540d\u304c\u9577\u3044'
         '\u5834\u5408\u3082\u5927\u4e08\u592b')
m.set_content('plain body\n')
m.add_alternative('<html><body><p>html body \u00e9</p></body></html>\n', subtype='html')
m.add_attachment(PDF, maintype='application', subtype='pdf', filename='report.pdf')
m.add_attachment(PNG, maintype='image', subtype='png', filename='pic.png')
msgs['mixed'] = m

m = base('Related')
m.set_content('fallback\n')
m.add_alternative('<html><body><img src="cid:img1"></body></html>\n', subtype='html')
m.get_payload()[1].add_related(PNG, 'image', 'png', cid='<img1>')
msgs['related'] = m

inner = EmailMessage()
inner.set_content('inner text\n')
inner.add_attachment('a,b\n1,2\n', subtype='csv', filename='t.csv')
m = base('Nested')
m.make_mixed()
m.attach(inner)
m.add_attachment(b'\x00' * 10 + b'data', maintype='application', subtype='octet-stream',
                 filename='zeros.bin')
msgs['nested'] = m

c = MIMEMultipart()
c['Subject'] = 'email.mime classic'
c['From'] = 'Classic <classic@example.com>'
c.attach(MIMEText('latin text caf\u00e9\n', 'plain', 'iso-8859-1'))
c.attach(MIMEText('<b>utf8 \u2603</b>\n', 'html', 'utf-8'))
c.attach(MIMEApplication(PDF, Name='x.bin'))
msgs['classic'] = c

for name, msg in msgs.items():
    crlf = msg.as_bytes(policy=msg.policy.clone(linesep='\r\n'))
    for kind, data in (('crlf', crlf), ('lf', crlf.replace(b'\r\n', b'\n')),
                       ('cr', crlf.replace(b'\r\n', b'\r'))):
        with open(os.path.join(out_dir, '%s.%s' % (name, kind)), 'wb') as f:
            f.write(data)
