#pragma once
// The independent checkers of written archives: Info-ZIP's zipinfo -v and unzip -t, 7-Zip's
// 7zz t and Python's zipfile.testzip(), and the members' contents as a peer extracts them.
// WinZip AES archives are checked by zipinfo and 7-Zip only: Info-ZIP's unzip and Python's
// zipfile cannot decrypt them.

#include <map>
#include <string>

namespace varnock_test {

struct PeerArchive {
    std::string path;
    // For encrypted members (traditional, or WinZip AES with aes set).
    std::string password;
    bool aes = false;
    // Members under the library's own ciphers are, to other tools, deflated members whose
    // content is the cipher layer; but their local header carries the library's 20-byte record,
    // which is not a well-formed extra block (Info-ZIP's unzip and 7-Zip reject the header), and
    // their central record the size of the plain content, not of the layer (Python's zipfile
    // then reads too little of a layer that padding made longer). Only zipinfo checks them; the
    // library's own reader checks their content.
    bool ownCipher = false;
};

// Every checker that applies to the archive; "" when all pass, else what failed and its output.
std::string checkWithPeers(const PeerArchive& archive);

// The members as a peer extracts them (Python's zipfile; 7-Zip for WinZip AES): name -> bytes.
// Directories are left out. Empty when the peer fails.
std::map<std::string, std::string> peerContents(const PeerArchive& archive);

} // namespace varnock_test
