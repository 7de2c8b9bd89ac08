#pragma once
// ClsEmailBundle: the facade of the public EmailBundle object, an ordered collection of e-mails
// (ClsEmail objects, owned). The mail protocols fill bundles with adoptEmail and read them with
// getEmailAt; applications copy e-mails in and out, sort, search, and save the bundle as XML and
// load it again.
//
// XML form: "<email_bundle>\n", each e-mail's "mime_message" element (as the Email object's GetXml
// writes it) from the last e-mail to the first, "</email_bundle>\n"; SaveXml puts the line
// "<?xml version=\"1.0\" ?>" in front. Reading takes every "mime_message" element of a document
// at any depth, in document order, whatever the root is called, and adds them from the last to
// the first, so a bundle saved and loaded again keeps its order. The e-mails are read with their
// S/MIME layers left in place and with source kind "XML".
//
// Sorting: each sort takes its direction from its own argument (nothing is shared between calls
// or bundles) and is stable: e-mails with equal keys keep their order. Each key is read once per
// e-mail, so a sort costs n key reads and n log n comparisons.
//
// No member throws; each runs in ClsBase::CallFrame or runNoThrow.
#include <varnock/foundation/ClsBase.h>

#include <memory>
#include <vector>

namespace varnock {

class ClsEmail;
class ClsStringArray;
class Email2;
class LogBase;
class StringBuffer;
class XString;

class ClsEmailBundle : public ClsBase {
public:
    // An empty bundle.
    ClsEmailBundle();
    ~ClsEmailBundle() override;

    int get_MessageCount() const { return static_cast<int>(m_emails.size()); }

    // Appends a copy (ClsEmail::Clone) of the e-mail; false for null ("No Email was provided") or
    // when the copy cannot be made ("Failed to clone email").
    bool CopyAndAddEmail(ClsEmail* email);
    // A copy (the caller owns it) of the index-th e-mail; null, without a message, when there is
    // none at that index.
    ClsEmail* GetCopyOfEmail(int index);
    // Removes and deletes the first e-mail with the given e-mail's X-UIDL value, or when it has
    // none or none matches, the first with its Message-ID (exact, case-sensitive). False for null
    // ("No Email was provided") or when nothing matches.
    bool RemoveEmail(ClsEmail* email);
    // The non-empty X-UIDL values in bundle order, as a new array the caller owns.
    ClsStringArray* GetUidls();

    // Byte-wise by Subject; by the From text with its name decoded; by the first To recipient
    // with its name decoded (none sorts as empty); by date (earlier first when ascending).
    void SortBySubject(bool ascending);
    void SortBySender(bool ascending);
    void SortByRecipient(bool ascending);
    void SortByDate(bool ascending);

    // The XML form without the declaration line (out replaced; empty on failure).
    bool GetXmlX(XString& out);
    bool GetXml(StringBuffer& out);
    // The XML form with the declaration line, replacing the file; "Failed to write XML file" and
    // the "filename" when it cannot be written.
    bool SaveXmlX(XString& path);
    bool SaveXml(const char* utf8Path);
    // Adds the e-mails of an XML file / text after those already in the bundle; false when the
    // file cannot be read or the text is not XML (the bundle is then unchanged). A document
    // without any "mime_message" element adds nothing and gives true.
    bool LoadXmlX(XString& path);
    bool LoadXml(const char* utf8Path);
    bool LoadXmlStringX(XString& xml);
    bool LoadXmlString(const StringBuffer& xml);

    // ---- For the mail protocols and the mail manager
    // Clears the log and appends the e-mail without copying: the bundle owns it from then on.
    // False for null.
    bool adoptEmail(ClsEmail* email);
    bool adoptEmail(std::unique_ptr<ClsEmail> email);
    // The index-th e-mail itself (the bundle keeps it); null when there is none.
    ClsEmail* getEmailAt(int index) const;
    ClsEmail* getEmailReference(int index) const { return getEmailAt(index); }
    // The bundle XML reader itself, shared with the mail manager's loaders: one e-mail per
    // "mime_message" element, appended to out in document order (an element that gives no e-mail
    // is left out). False, with the parser's entries in the log, when the text is not XML.
    static bool emailsFromXml(const StringBuffer& xml, bool unwrapSecurity, bool saveCerts,
                              std::vector<std::unique_ptr<Email2>>& out, LogBase* log);

private:
    enum class SortKey { Subject, Sender, Recipient, Date };
    void sortBy(SortKey key, bool ascending);
    // Adds the e-mails of the document; false when it is not XML (nothing added then).
    bool addFromXml(const StringBuffer& xml);
    void renderXml(StringBuffer& out);

    std::vector<std::unique_ptr<ClsEmail>> m_emails;
};

} // namespace varnock
