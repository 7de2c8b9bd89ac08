#pragma once
// BounceCheck: decides whether an e-mail is a returned-mail notice (a bounce) or another
// automatic reply, of which kind, and to which address the original mail could not be delivered.
//
// It works by the phrases of BounceTables: first the Subject and the bare From address decide
// whether the e-mail looks like a notice at all (a few subjects name the address themselves);
// then the examined text, the body of the first part plus the report or returned message that
// follows it, is searched for where the bounced address is written and for the phrases of
// virus notices, full mailboxes, delays, auto-replies and the rest, in a fixed order in which the
// first that holds decides.
//
// Cost: the examined text is scanned once, by one automaton over every phrase the steps ask
// about (BouncePhraseMatcher), whatever the number of phrases; the steps then read the answers.
// Only a marker that must be found after its context is looked for again, from there on.
//
// Phrases and text are UTF-8. "Contains" and "begins with" compare bytes exactly; the marker
// cursor and the wildcard rows ignore the case of ASCII letters. The classifier has no state of
// its own; the phrase tables are process-wide constants, and the rows that name particular
// providers' mailboxes, hosts and web addresses are the provider settings below, process-wide
// too and safe to change while other threads classify (a classification uses the settings that
// held when it began). It writes nothing to any log.

#include <string>

namespace varnock {

class Email2;
class StringBuffer;

class BounceCheck {
public:
    // The kinds checkEmail returns.
    static constexpr int kNotBounce = 0;
    static constexpr int kHardBounce = 1;
    static constexpr int kMailboxFull = 2;
    static constexpr int kOverLimit = 3;
    static constexpr int kAutoReply = 6;
    static constexpr int kDelayed = 7;
    static constexpr int kUnsubscribe = 9;
    static constexpr int kVirus = 10;
    static constexpr int kUndetermined = 11;
    static constexpr int kChallengeResponse = 12;

    // The rows whose values name one particular provider. An empty value leaves its row out.
    struct ProviderSettings {
        // Sender table rows 1, 2, 6 and 8 (mailer-daemon, automated-response and complaint
        // mailboxes); tried like every sender row, '*' making a row a wildcard pattern.
        std::string senderProvider1;
        std::string senderProvider2;
        std::string senderProvider3;
        std::string senderProvider4;
        // The recipient-marker row that names a service's web host (the address follows it).
        std::string markerServiceHost;
        // The web addresses of two sender-verification services (challenge-response table rows
        // 2 and 3, and the same two rows of the auto-reply body table).
        std::string verifyService1;
        std::string verifyService2;
        // The From addresses of two providers' automated replies (the auto-reply test).
        std::string autoReplySender1;
        std::string autoReplySender2;
    };

    // The settings in force; at start the defaults, which name reserved example domains and so
    // match nothing until the application sets its providers' values.
    static ProviderSettings getProviderSettings();
    static ProviderSettings defaultProviderSettings();
    // Replaces the settings for the classifications that begin afterwards.
    static void setProviderSettings(const ProviderSettings& settings);

    BounceCheck() = default;
    virtual ~BounceCheck() = default;

    // Classifies the e-mail. address receives the bounced address (empty when none) and data the
    // examined text (empty when neither the Subject nor the sender looked like a notice, or a
    // Subject named the address itself). Returns one of the kinds above.
    int checkEmail(const Email2& email, StringBuffer& address, StringBuffer& data) const;
};

} // namespace varnock
