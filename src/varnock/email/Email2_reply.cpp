// Email2: turning an e-mail into the start of a reply or a forward: the subject prefix, the
// quotation header in front of the earlier text, the recipients and fresh identity fields.
#include <varnock/email/Email2.h>

namespace varnock {

namespace {

void stripLineBreaks(StringBuffer& s)
{
    s.removeCharOccurrences('\r');
    s.removeCharOccurrences('\n');
}

void replyOrForward(Email2& e, const char* prefix, bool reply)
{
    StringBuffer subject;
    e.getSubject(subject);
    StringBuffer newSubject(prefix);
    newSubject.appendSb(subject);

    StringBuffer to, cc, from, date, fromName, fromAddr;
    e.getToList(to, false);
    e.getCcList(cc, false);
    stripLineBreaks(to);
    stripLineBreaks(cc);
    e.getFrom(from);
    e.getHeaderField("Date", date);
    e.getFromName(fromName);
    e.getFromAddress(fromAddr);
    e.setHeaderField("subject", newSubject.getString());

    Email2* quoted = &e;
    if (e.isMultipartAlternative())
        if (Email2* plain = e.getPlainTextAltPart()) quoted = plain;
    DataBuffer* body = quoted->getFirstLeafBody();
    StringBuffer q("-----Original Message-----\r\n");
    q.append("From: ");
    q.appendSb(from);
    q.append("\r\nSent: ");
    q.appendSb(date);
    q.append("\r\n");
    if (to.getSize()) {
        q.append("To: ");
        q.appendSb(to);
        q.append("\r\n");
    }
    if (cc.getSize()) {
        q.append("CC: ");
        q.appendSb(cc);
        q.append("\r\n");
    }
    q.append("Subject: ");
    q.appendSb(subject);
    q.append("\r\n\r\n");
    DataBuffer newBody;
    newBody.append(q.getString(), q.getSize());
    newBody.appendBuffer(*body);
    body->takeBuffer(newBody);

    e.clearTo();
    if (reply && fromAddr.getSize())
        e.addTo(fromName.getSize() ? fromName.getString() : nullptr, fromAddr.getString());
    e.clearBcc();
    e.clearCc();
    for (const char* f :
         {"x-sender", "x-rcpt-to", "x-uidl", "status", "received", "From", "Reply-To"}) {
        // The From address stays in the model: only the fields go.
        e.removeFieldOnly(f);
    }
    e.setHeaderField("MIME-Version", "1.0");
    e.setDateNow();
    e.setDefaultMailer();
    e.generateMessageId();
    e.setDefaultMailer();
    e.setHeaderField("X-Priority", "3 (Normal)");
}

} // namespace

void Email2::makeReply()
{
    replyOrForward(*this, "RE: ", true);
}

void Email2::makeForward()
{
    replyOrForward(*this, "FW: ", false);
}

} // namespace varnock
