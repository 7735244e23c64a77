// TLS against a server whose certificate is signed by a root of our own, as the League client's
// local API is: trusted only through SetRootCertificate. The certificates are made per run with
// the openssl command.
#include "Halix/Utils/Http.h"
#include "TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

namespace {

class HttpTlsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const std::string D = Dir.Path().string();
        TestSupport::WriteAll(Dir / "san.cnf", "subjectAltName=IP:127.0.0.1\n");
        const std::string Script =
            "cd '" + D +
            "' && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestRoot "
            "&& "
            "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
            "-days 2 -extfile san.cnf";
        ASSERT_EQ(std::system((Script + " >/dev/null 2>&1").c_str()), 0)
            << "openssl could not make the certificates";
        Server =
            std::make_unique<httplib::SSLServer>((Dir / "server.pem").c_str(), (Dir / "server.key").c_str());
        ASSERT_TRUE(Server->is_valid());
        Server->Get("/hello", [](const httplib::Request&, httplib::Response& Res) {
            Res.set_content("hello", "text/plain");
        });
        Port = Server->bind_to_any_port("127.0.0.1");
        ASSERT_GT(Port, 0);
        // Bound already: connections wait in the backlog until the loop accepts them.
        Thread = std::thread([this] { Server->listen_after_bind(); });
    }
    void TearDown() override
    {
        if (Server)
            Server->stop();
        if (Thread.joinable())
            Thread.join();
    }
    std::string Url() const { return "https://127.0.0.1:" + std::to_string(Port) + "/hello"; }

    TestSupport::TTempDir Dir;
    std::unique_ptr<httplib::SSLServer> Server;
    std::thread Thread;
    int Port = 0;
};

TEST_F(HttpTlsTest, ServerSignedByTheGivenRootIsTrustedAndOnlyThen)
{
    auto Trusting = Halix::NewHttpClient();
    Trusting.SetRootCertificate(TestSupport::ReadAll(Dir / "ca.pem"));
    const auto Answer = Trusting.Get(Url());
    EXPECT_TRUE(Answer.Ok()) << Answer.Error;
    EXPECT_EQ(Answer.Body, "hello");

    // Without the root the certificate is not trusted: no answer is taken from the server.
    const auto Refused = Halix::NewHttpClient().Get(Url());
    EXPECT_FALSE(Refused.Ok());
    EXPECT_TRUE(Refused.Body.empty());
}

} // namespace
