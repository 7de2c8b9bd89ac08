// The CertStore and CreateCS facades: opening every kind of store with the argument checks and
// the ReadOnly flag, the finds with their trimming and messages, the e-mail certificates, adding
// and removing Cert objects, and the log that accumulates over calls.

#include "support/CertFactory.h"
#include "support/LogText.h"
#include "support/StoreEnv.h"
#include <varnock/crypto/ClsCert.h>
#include <varnock/crypto/ClsCertStore.h>
#include <varnock/crypto/ClsCreateCS.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace varnock_test;

namespace {

XString x(const std::string& s)
{
    XString out;
    out.setFromUtf8(s.c_str());
    return out;
}

// Loads the made certificate's DER bytes into a new Cert object. A fatal ASSERT cannot be used in
// a function that returns a value, so a failed load is reported and an empty object is still
// handed back.
std::unique_ptr<ClsCert> certFacade(const MadeCert& made)
{
    std::unique_ptr<ClsCert> cert(new ClsCert());
    DataBuffer der;
    der.append(made.der.data(), static_cast<u32>(made.der.size()));
    EXPECT_TRUE(cert->LoadFromBinary(der));
    return cert;
}

std::string serialOf(ClsCert& cert)
{
    XString s;
    cert.get_SerialNumberX(s);
    return s.getUtf8();
}

// Takes the common base class, so it reads the log of stores and of the CreateCS object alike.
std::string logOf(ClsBase& facade)
{
    return textLogOf(*facade.getLog());
}

class ClsCertStoreTest : public StoreEnvTest {};

TEST_F(ClsCertStoreTest, AnEmptyCertStoreSaysNoStoreIsOpen)
{
    // A store object made directly is not connected to any store: the counts are 0 and the lookups
    // return null rather than failing harder.
    ClsCertStore store;
    EXPECT_EQ(store.get_NumCertificates(), 0);
    EXPECT_EQ(store.get_NumEmailCerts(), 0);
    EXPECT_EQ(store.GetCertificate(0), nullptr);
    XString text = x("a");
    EXPECT_EQ(store.FindCertBySubjectX(text), nullptr);
    EXPECT_NE(logOf(store).find("No certificate store has been opened."), std::string::npos);
    XString version;
    store.get_VersionX(version);
    EXPECT_STREQ(version.getUtf8(), "1.0.0");
}

TEST_F(ClsCertStoreTest, RegistryStoresCheckTheirArgumentsAndCreateKeys)
{
    ClsCreateCS create;
    // ReadOnly is true from the start and is not changed in this test, which is why the reopened
    // store at the end refuses a removal.
    EXPECT_TRUE(create.get_ReadOnly());
    struct Case {
        const char* hive;
        const char* path;
        const char* error;
    };
    // Each row has one bad argument beside a good one. The log accumulates over the rows, so the
    // rows need distinct messages for each check to mean something.
    const Case refused[] = {
        {"LocalMachine", "  ", "No registry path specified"},
        {" ", "Software/X", "No registry hive specified"},
        {"HKLM", "Software/X", "Registry hive must be 'CurrentUser' or 'LocalMachine'"},
    };
    for (const Case& c : refused) {
        XString hive = x(c.hive), path = x(c.path);
        EXPECT_EQ(create.CreateRegistryStoreX(hive, path), nullptr) << c.error;
        EXPECT_EQ(create.OpenRegistryStoreX(hive, path), nullptr) << c.error;
        EXPECT_NE(logOf(create).find(c.error), std::string::npos) << logOf(create);
    }
    // The hive name is trimmed and compared without regard to case, but abbreviations such as HKLM
    // above are not accepted.
    XString hive = x(" localMACHINE "), path = x("Software/New/Store");
    EXPECT_EQ(create.OpenRegistryStoreX(hive, path), nullptr); // not there yet
    // Creating gives a store that can be changed although ReadOnly is still true; the flag takes
    // effect on opening.
    std::unique_ptr<ClsCertStore> made(create.CreateRegistryStoreX(hive, path));
    ASSERT_TRUE(made) << logOf(create);
    std::unique_ptr<ClsCert> cert = certFacade(*makeCert(simpleSpec("Reg")));
    EXPECT_TRUE(made->AddCertificate(*cert)) << logOf(*made);
    // The first object is still open here, so finding one certificate shows that adding writes to
    // the registry at once and not when the store is closed.
    std::unique_ptr<ClsCertStore> opened(create.OpenRegistryStoreX(hive, path));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->get_NumCertificates(), 1);
    // Opened with ReadOnly left true, the store refuses a change with the platform's error.
    EXPECT_FALSE(opened->RemoveCertificate(*cert));
    EXPECT_NE(logOf(*opened).find("Access is denied."), std::string::npos) << logOf(*opened);
    // A path that climbs upwards with .. is refused even under a valid hive and for a store that
    // would be new.
    XString user = x("CurrentUser"), escape = x("../../etc");
    EXPECT_EQ(create.CreateRegistryStoreX(user, escape), nullptr);
}

TEST_F(ClsCertStoreTest, SystemFileMemoryAndOwnStoresFollowReadOnly)
{
    ClsCreateCS create;
    std::unique_ptr<ClsCert> cert = certFacade(*makeCert(simpleSpec("Sys")));
    std::unique_ptr<ClsCertStore> my(create.OpenCurrentUserStore());
    ASSERT_TRUE(my);
    // Opening succeeds under ReadOnly; the refusal comes only with the attempt to change
    // something.
    EXPECT_FALSE(my->AddCertificate(*cert));
    EXPECT_NE(logOf(*my).find("Access is denied."), std::string::npos);

    EXPECT_EQ(create.OpenOutlookStore(), nullptr); // the address book key does not exist
    EXPECT_EQ(create.OpenVarnockStore(), nullptr); // nor the library's own, read-only
    // The flag is read by each later open call. With it off, the library's own store, absent a
    // moment ago, is made on opening.
    create.put_ReadOnly(false);
    std::unique_ptr<ClsCertStore> own(create.OpenVarnockStore());
    ASSERT_TRUE(own) << logOf(create);
    EXPECT_TRUE(own->AddCertificate(*cert));
    std::unique_ptr<ClsCertStore> machine(create.OpenLocalSystemStore());
    ASSERT_TRUE(machine);
    EXPECT_TRUE(machine->AddCertificate(*cert));
    EXPECT_EQ(machine->get_NumCertificates(), 1);

    for (const char* blank : {"", "   "}) {
        XString name = x(blank);
        EXPECT_EQ(create.OpenFileStoreX(name), nullptr);
        EXPECT_EQ(create.CreateFileStoreX(name), nullptr);
    }
    EXPECT_NE(logOf(create).find("No filename specified"), std::string::npos);
    // The path has blanks on both sides. Creating and reopening both receive this same text, so
    // they must trim it alike to reach one file.
    XString file = x("  " + m_dir.file("facade.store") + " ");
    std::unique_ptr<ClsCertStore> fileStore(create.CreateFileStoreX(file));
    ASSERT_TRUE(fileStore) << logOf(create);
    EXPECT_TRUE(fileStore->AddCertificate(*cert));
    // The file was written through a store that allows changes; the reopened one can be read but
    // refuses the removal.
    create.put_ReadOnly(true);
    std::unique_ptr<ClsCertStore> reread(create.OpenFileStoreX(file));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->get_NumCertificates(), 1);
    EXPECT_FALSE(reread->RemoveCertificate(*cert));

    // A memory store accepts changes even though ReadOnly is true again, as it is always newly
    // created.
    std::unique_ptr<ClsCertStore> memory(create.CreateMemoryStore());
    ASSERT_TRUE(memory);
    EXPECT_TRUE(memory->AddCertificate(*cert));
    // A Cert object that holds no certificate can be neither added nor removed, even in a store
    // that allows changes.
    ClsCert empty;
    EXPECT_FALSE(memory->AddCertificate(empty));
    EXPECT_FALSE(memory->RemoveCertificate(empty));
    EXPECT_TRUE(memory->RemoveCertificate(*cert));
    EXPECT_EQ(memory->get_NumCertificates(), 0);
}

TEST_F(ClsCertStoreTest, FindsTrimTheirTextAndHandOutCertsThatOutliveTheStore)
{
    ClsCreateCS create;
    std::unique_ptr<ClsCertStore> store(create.CreateMemoryStore());
    // The three certificates differ in how they state an e-mail address: none in the first, a
    // subject alternative name in the second, and the emailAddress field of the subject, without
    // any extended key usage, in the third.
    CertSpec plain = simpleSpec("Plain Server");
    plain.serial = {0x0a, 0x1b};
    plain.extKeyUsage = "serverAuth";
    CertSpec mail1 = simpleSpec("Mail One");
    mail1.serial = {0x02};
    mail1.extKeyUsage = "emailProtection";
    mail1.sanEmails = {"one@example.com"};
    CertSpec mail2 = simpleSpec("Mail Two");
    mail2.serial = {0x03};
    mail2.subject.push_back({"emailAddress", "two@example.com"});
    // The Cert object is a temporary that is destroyed at the end of each statement, so the store
    // must hold the certificate independently of it.
    for (const CertSpec& spec : {plain, mail1, mail2})
        ASSERT_TRUE(store->AddCertificate(*certFacade(*makeCert(spec))));

    EXPECT_EQ(store->get_NumCertificates(), 3);
    EXPECT_EQ(store->get_NumEmailCerts(), 2);
    // The index counts e-mail certificates only: 1 is the second of those but the third
    // certificate in the store, hence serial 03.
    std::unique_ptr<ClsCert> second(store->GetEmailCert(1));
    ASSERT_TRUE(second);
    EXPECT_EQ(serialOf(*second), "03");
    EXPECT_EQ(store->GetEmailCert(2), nullptr);
    EXPECT_EQ(store->GetEmailCert(-1), nullptr);

    // The serial is searched as lower-case hex without separators, so the bytes 0a 1b are written
    // 0a1b.
    XString serial = x("  0a1b \t");
    std::unique_ptr<ClsCert> bySerial(store->FindCertBySerialX(serial));
    ASSERT_TRUE(bySerial);
    XString cn;
    bySerial->get_SubjectCNX(cn);
    EXPECT_STREQ(cn.getUtf8(), "Plain Server");

    // This address is found through the alternative name and in spite of the capitals.
    XString email = x(" ONE@example.com ");
    std::unique_ptr<ClsCert> forEmail(store->FindCertForEmailX(email));
    ASSERT_TRUE(forEmail);
    EXPECT_EQ(serialOf(*forEmail), "02");
    XString subject = x("mail two");
    std::unique_ptr<ClsCert> bySubject(store->FindCertBySubjectX(subject));
    ASSERT_TRUE(bySubject);
    EXPECT_EQ(serialOf(*bySubject), "03");

    XString missing = x("  nobody  ");
    EXPECT_EQ(store->FindCertBySubjectCNX(missing), nullptr);
    const std::string log = logOf(*store);
    EXPECT_NE(log.find("Certificate not found"), std::string::npos) << log;
    // Here the log has the trimmed text: the blanks around nobody are gone.
    EXPECT_NE(log.find("search_string: nobody"), std::string::npos) << log;
    // The log keeps earlier calls: the context of the first find is still there.
    EXPECT_NE(log.find("FindCertBySubjectCN"), std::string::npos) << log;
    EXPECT_EQ(store->FindCertForEmailX(missing), nullptr);

    // The store goes away first. The certificate found earlier must still answer, so it cannot
    // depend on the store object that handed it out.
    store.reset();
    XString after;
    bySerial->get_SerialNumberX(after);
    EXPECT_STREQ(after.getUtf8(), "0a1b");
}

} // namespace
