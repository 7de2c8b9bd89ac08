#pragma once
// A test suite that shares one server (a support/MailServers class): it starts before the suite's
// first test and stops after its last, and every test of the suite fails with the reason when it
// did not start.
#include <gtest/gtest.h>

#include <string>

namespace mail_test {

template <class Server> class SharedServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = new Server();
        std::string why;
        if (!s_server->start(&why)) s_failure = why;
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_failure.empty()) << s_failure; }

    static Server* s_server;
    static std::string s_failure;
};

template <class Server> Server* SharedServerTest<Server>::s_server = nullptr;
template <class Server> std::string SharedServerTest<Server>::s_failure;

} // namespace mail_test
