/*
 * Builds an issuer chain by copying the given certificate and then following issuer DNs through
 * five system stores. Every store is opened once per build through openIfAvailable, which shares
 * its availability flags with all chains in the process. A missing store only narrows the search
 * and never makes the build fail.
 */
#include <varnock/crypto/CertChain.h>

#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/CertificateStore.h>

#include <atomic>

namespace varnock {

namespace {

constexpr int kMaxIssuers = 20;

using Opener = std::unique_ptr<CertificateStore> (*)(bool, LogBase*);

// One of the stores the chain is built from, with its process-wide availability flag.
struct ChainStore {
    Opener open;
    std::atomic<bool>* available;
};

// Atomic because chains may be built on several threads at once; the flags are only ever cleared
// here, so two threads failing together do no harm.
std::atomic<bool> g_machineMy{true}, g_machineCa{true}, g_machineRoot{true},
    g_machineAuthRoot{true}, g_userCa{true};

std::unique_ptr<CertificateStore> openIfAvailable(const ChainStore& s)
{
    if (!s.available->load()) return nullptr;
    std::unique_ptr<CertificateStore> store = s.open(true, nullptr);
    if (!store) s.available->store(false);
    return store;
}

} // namespace

CertChain::CertChain() {}

CertChain::~CertChain() {}

CertContext* CertChain::getCertContext(int index) const
{
    Certificate* cert = m_certs.elementAt(index);
    return cert ? cert->getContext() : nullptr;
}

bool CertChain::buildChain(const Certificate& cert)
{
    clear();
    const ChainStore machineMy{CertificateStore::openLocalMachineSystemStore, &g_machineMy};
    const ChainStore machineCa{CertificateStore::openLocalMachineCaStore, &g_machineCa};
    const ChainStore machineRoot{CertificateStore::openLocalMachineRootStore, &g_machineRoot};
    const ChainStore machineAuthRoot{CertificateStore::openLocalMachineAuthRootStore,
                                     &g_machineAuthRoot};
    const ChainStore userCa{CertificateStore::openCurrentUserCaStore, &g_userCa};
    std::unique_ptr<CertificateStore> my = openIfAvailable(machineMy);
    std::unique_ptr<CertificateStore> ca = openIfAvailable(machineCa);
    std::unique_ptr<CertificateStore> root = openIfAvailable(machineRoot);
    std::unique_ptr<CertificateStore> authRoot = openIfAvailable(machineAuthRoot);
    std::unique_ptr<CertificateStore> uca = openIfAvailable(userCa);
    // The raw pointers borrow from the unique_ptrs above, which stay open until the build returns.
    // A store that did not open is a null entry and is skipped.
    const CertificateStore* searchOrder[] = {uca.get(), ca.get(), authRoot.get(), my.get(),
                                             root.get()};

    std::unique_ptr<Certificate> first = cert.clone();
    // A certificate that cannot be copied gives an empty chain, and the result is still true, so
    // callers have to look at getNumCerts.
    if (!first) return true;
    // Stays valid after the move below, because only ownership passes to m_certs and the object
    // itself does not move.
    const Certificate* current = first.get();
    m_certs.append(std::move(first));
    // The limit also ends the walk when two certificates name each other as issuer, which would
    // otherwise never reach a self-issued one.
    for (int step = 0; step < kMaxIssuers && !current->isSelfIssued(); ++step) {
        StringBuffer issuer;
        current->getIssuerDN(issuer);
        std::unique_ptr<Certificate> found;
        for (const CertificateStore* store : searchOrder)
            if (store && (found = store->findBySubjectDN(issuer.getString(), false))) break;
        if (!found || found->isSelfIssued()) break;
        current = found.get();
        m_certs.append(std::move(found));
    }
    return true;
}

} // namespace varnock
