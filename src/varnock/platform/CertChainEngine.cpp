/*
 * Runs OpenSSL's verifier over a certificate and turns the problems it reports into trust bits and
 * a revocation status. The public functions all come down to buildCertChainWith, which makes one
 * runVerifier call. During that call collectProblem writes into the VerifyState attached to the
 * context and tells the verifier to carry on. The verifier's own verdict therefore says little;
 * the answer is read from the collected state once the run is over.
 */
#include <varnock/platform/CertChainEngine.h>

#include <varnock/platform/CertTrust.h>
#include <varnock/platform/OpenSslLibrary.h>

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <climits>
#include <memory>

namespace varnock {

namespace {

// What the verify callback saw.
struct VerifyState {
    // Gathered from every depth of the chain, whereas the fields below concern only the
    // certificate itself.
    u32 bits = 0;
    bool leafRevoked = false;
    bool leafCrlProblem = false;
    std::string crlProblem;
};

// These say that a list could not be relied on, not that the certificate is bad.
// X509_V_ERR_CERT_REVOKED is not among them, because it is an answer taken from a list.
bool isCrlError(int err)
{
    switch (err) {
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
    case X509_V_ERR_DIFFERENT_CRL_SCOPE:
    case X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION:
    case X509_V_ERR_CRL_PATH_VALIDATION_ERROR:
        return true;
    default:
        return false;
    }
}

// An unlisted code becomes kOtherError, so no problem passed in here disappears. Revocation codes
// do not arrive, as collectProblem handles them first.
u32 trustBitOf(int err)
{
    switch (err) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return chaintrust::kNotTimeValid;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        return chaintrust::kSignatureInvalid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
        return chaintrust::kUntrustedRoot;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return chaintrust::kPartialChain;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_INVALID_NON_CA:
        return chaintrust::kInvalidBasicConstraints;
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
    case X509_V_ERR_INVALID_PURPOSE:
        return chaintrust::kNotValidForUsage;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
    case X509_V_ERR_INVALID_EXTENSION:
        return chaintrust::kInvalidExtension;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
    case X509_V_ERR_NO_EXPLICIT_POLICY:
        return chaintrust::kInvalidPolicy;
    case X509_V_ERR_PERMITTED_VIOLATION:
    case X509_V_ERR_EXCLUDED_VIOLATION:
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
        return chaintrust::kInvalidNameConstraints;
    default:
        return chaintrust::kOtherError;
    }
}

// Records every problem and lets the build go on, so that all of them are seen.
int collectProblem(int ok, X509_STORE_CTX* ctx)
{
    // OpenSSL also calls back for certificates that pass; there is nothing to record then.
    if (ok) return 1;
    auto* state = static_cast<VerifyState*>(X509_STORE_CTX_get_app_data(ctx));
    const int err = X509_STORE_CTX_get_error(ctx);
    const bool leaf = X509_STORE_CTX_get_error_depth(ctx) == 0;
    if (isCrlError(err)) {
        // The first problem supplies the reason and later ones do not overwrite it. List problems
        // at other depths are dropped, since only the certificate itself is checked for
        // revocation.
        if (leaf && !state->leafCrlProblem) {
            state->leafCrlProblem = true;
            state->crlProblem = X509_verify_cert_error_string(err);
        }
        return 1;
    }
    // Revocation is decided once the build is over: a list that failed its own checks may still
    // have been consulted, and then its answer does not count.
    if (err == X509_V_ERR_CERT_REVOKED) {
        if (leaf) state->leafRevoked = true;
        return 1;
    }
    // Bits add up over the calls: an expired certificate under an untrusted self-signed root gives
    // 0x1 | 0x20 = 0x21.
    state->bits |= trustBitOf(err);
    return 1;
}

struct StoreDeleter {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct StoreCtxDeleter {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct StackDeleter {
    // The certificates belong to the contexts; only the stack is freed.
    void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }
};

// One run of the verifier. False when it could not run.
bool runVerifier(const CertContext& cert, const CertChainOptions& options, bool crlCheck,
                 VerifyState* state, int* chainLength)
{
    if (!ensureOpenSsl()) return false;
    std::shared_ptr<CertTrustSource> source = certTrustSource();
    // These own the certificates that the untrusted stack merely points to, so they must outlive
    // the verifier run.
    std::vector<CertContextRef> roots, intermediates;
    std::vector<std::vector<u8>> crls;
    source->appendTrustedRoots(roots);
    source->appendIntermediates(intermediates);
    if (crlCheck) source->appendRevocationLists(crls);

    // The context points to the store and the stack without owning them. Being declared last, it
    // is freed first.
    std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
    std::unique_ptr<STACK_OF(X509), StackDeleter> untrusted(sk_X509_new_null());
    std::unique_ptr<X509_STORE_CTX, StoreCtxDeleter> ctx(X509_STORE_CTX_new());
    if (!store || !untrusted || !ctx) return false;
    for (const CertContextRef& r : roots)
        if (r) X509_STORE_add_cert(store.get(), r.get()->native());
    for (const CertContextRef& r : intermediates)
        if (r && !sk_X509_push(untrusted.get(), r.get()->native())) return false;
    for (const CertContextRef& r : options.untrusted)
        if (r && !sk_X509_push(untrusted.get(), r.get()->native())) return false;
    for (const std::vector<u8>& der : crls) {
        if (der.size() > static_cast<size_t>(LONG_MAX)) continue;
        const unsigned char* p = der.data();
        X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
        // An unreadable list is skipped, not fatal. If no other list covers the certificate, the
        // verifier reports a missing list and the status becomes unknown.
        if (crl == nullptr) continue;
        X509_STORE_add_crl(store.get(), crl);
        // The store keeps a reference of its own, so this one is released.
        X509_CRL_free(crl);
    }
    if (X509_STORE_CTX_init(ctx.get(), store.get(), cert.native(), untrusted.get()) != 1)
        return false;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    // The time applies to the revocation lists as well, so atTime also moves the moment at which a
    // list must be current.
    X509_VERIFY_PARAM_set_time(param,
                               static_cast<time_t>(options.atTime ? options.time : certClockNow()));
    // Without this flag OpenSSL does not check the signature a self-signed root makes over itself.
    unsigned long flags = X509_V_FLAG_CHECK_SS_SIGNATURE;
    // CRL_CHECK without CRL_CHECK_ALL looks only at the certificate itself, not at its issuers.
    if (crlCheck) flags |= X509_V_FLAG_CRL_CHECK;
    X509_VERIFY_PARAM_set_flags(param, flags);
    X509_STORE_CTX_set_verify_cb(ctx.get(), collectProblem);
    // The callback reads its state from here, so this must follow the init, which sets the context
    // up afresh, and precede the verification.
    X509_STORE_CTX_set_app_data(ctx.get(), state);
    const int rc = X509_verify_cert(ctx.get());
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
    *chainLength = chain ? sk_X509_num(chain) : 0;
    // The error queue belongs to the thread; leftovers from this run would otherwise show up in
    // later OpenSSL calls.
    ERR_clear_error();
    // Problems found still count as a run; only a negative result means the verifier failed to
    // work.
    return rc >= 0;
}

RevocationStatus revocationOf(const VerifyState& state, std::string* reason)
{
    // Tested first, so an expired list that names the certificate gives Unknown, not Revoked.
    if (state.leafCrlProblem) {
        if (reason) *reason = state.crlProblem;
        return RevocationStatus::Unknown;
    }
    return state.leafRevoked ? RevocationStatus::Revoked : RevocationStatus::Good;
}

// Lists are counted, not parsed, so true does not mean that one of them covers the certificate.
bool hasRevocationLists()
{
    std::vector<std::vector<u8>> crls;
    certTrustSource()->appendRevocationLists(crls);
    return !crls.empty();
}

} // namespace

bool buildCertChain(const CertContext& cert, bool checkRevocation, CertChainResult* out)
{
    CertChainOptions options;
    options.checkRevocation = checkRevocation;
    return buildCertChainWith(cert, options, out);
}

bool buildCertChainWith(const CertContext& cert, const CertChainOptions& options,
                        CertChainResult* out)
{
    *out = CertChainResult();
    const bool checkRevocation = options.checkRevocation;
    const bool crlCheck = checkRevocation && hasRevocationLists();
    VerifyState state;
    if (!runVerifier(cert, options, crlCheck, &state, &out->chainLength)) return false;
    out->trustErrors = state.bits;
    // Leaves before the bits below: revocation stays at its default of Unknown, yet
    // kRevocationUnknown is not reported for a check nobody asked for.
    if (!checkRevocation) return true;
    // With no lists, revocation keeps its default of Unknown and gains its bit below. Together
    // with an untrusted root that makes 0x20 | 0x40 = 0x60.
    if (!crlCheck) {
        out->revocationNote = "no certificate revocation list is available";
    } else {
        out->revocation = revocationOf(state, &out->revocationNote);
    }
    if (out->revocation == RevocationStatus::Revoked) out->trustErrors |= chaintrust::kRevoked;
    if (out->revocation == RevocationStatus::Unknown)
        out->trustErrors |= chaintrust::kRevocationUnknown;
    return true;
}

RevocationStatus checkCertRevocation(const CertContext& cert, std::string* reason)
{
    CertChainResult result;
    // A failed run must not pass for Good, so it is reported as Unknown with a reason.
    if (!buildCertChain(cert, true, &result)) {
        if (reason) *reason = "the chain engine could not run";
        return RevocationStatus::Unknown;
    }
    // For Good and Revoked the caller's string is left untouched. The trust errors are not
    // consulted, so Good says nothing about the rest of the chain.
    if (reason && result.revocation == RevocationStatus::Unknown) *reason = result.revocationNote;
    return result.revocation;
}

} // namespace varnock
