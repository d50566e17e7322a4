#include "Source/Core/Radio/ByteSource.h"
#include "Tests/Support/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tavelin::core;
using tavelin::test::LoopbackServer;

namespace
{
struct Certificates
{
    juce::File ca, serverCertificate, serverKey, selfCertificate, selfKey;
    bool made = false;
};

/** A test CA, a server certificate it signed and a self-signed one, all for 127.0.0.1, made once per process. */
const Certificates& certificates()
{
    static const Certificates made = [] {
        Certificates c;
        const auto folder = tavelin::test::makeTempFolder ("tls");
        const auto config = folder.getChildFile ("openssl.cnf");
        config.replaceWithText ("[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = TAVELIN test\n"
                                "[ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
                                "subjectKeyIdentifier = hash\n"
                                "[server]\nbasicConstraints = CA:FALSE\nsubjectAltName = IP:127.0.0.1\n"
                                "keyUsage = critical,digitalSignature\nextendedKeyUsage = serverAuth\n");
        c.ca = folder.getChildFile ("ca.pem");
        const auto caKey = folder.getChildFile ("ca.key");
        c.serverCertificate = folder.getChildFile ("server.pem");
        c.serverKey = folder.getChildFile ("server.key");
        const auto request = folder.getChildFile ("server.csr");
        c.selfCertificate = folder.getChildFile ("self.pem");
        c.selfKey = folder.getChildFile ("self.key");
        auto path = [] (const juce::File& f) { return f.getFullPathName(); };
        auto run = [] (std::initializer_list<juce::String> items) {
            juce::StringArray arguments;
            for (const auto& item : items)
                arguments.add (item);
            juce::String output;
            const bool ok = tavelin::test::runTool (arguments, &output, 30000) == 0;
            EXPECT_TRUE (ok) << arguments.joinIntoString (" ") << "\n" << output;
            return ok;
        };
        const juce::String curve = "ec_paramgen_curve:prime256v1";
        c.made = run ({ "openssl", "req", "-x509", "-config", path (config), "-extensions", "ca", "-newkey", "ec",
                        "-pkeyopt", curve, "-nodes", "-keyout", path (caKey), "-out", path (c.ca), "-days", "2",
                        "-subj", "/CN=TAVELIN test CA" })
                 && run ({ "openssl", "req", "-new", "-config", path (config), "-newkey", "ec", "-pkeyopt", curve,
                           "-nodes", "-keyout", path (c.serverKey), "-out", path (request), "-subj", "/CN=127.0.0.1" })
                 && run ({ "openssl", "x509", "-req", "-in", path (request), "-CA", path (c.ca), "-CAkey", path (caKey),
                           "-set_serial", "7601", "-days", "2", "-out", path (c.serverCertificate), "-extfile",
                           path (config), "-extensions", "server" })
                 && run ({ "openssl", "req", "-x509", "-config", path (config), "-extensions", "server", "-newkey",
                           "ec", "-pkeyopt", curve, "-nodes", "-keyout", path (c.selfKey), "-out",
                           path (c.selfCertificate), "-days", "2", "-subj", "/CN=127.0.0.1" });
        return c;
    }();
    return made;
}

LoopbackServer::Options tlsWith (const juce::File& certificate, const juce::File& key)
{
    LoopbackServer::Options options;
    options.certificate = certificate;
    options.key = key;
    return options;
}

/** Names the test CA for the test's duration and goes back to the system's store afterwards. */
struct NamedAuthority
{
    explicit NamedAuthority (const juce::File& pem) { setWebCertificateFile (pem.getFullPathName()); }
    ~NamedAuthority() { setWebCertificateFile ({}); }
};

std::unique_ptr<ByteSource> openLink (const juce::String& link, juce::String& error, int timeoutMs = 1000,
                                      const OpenOptions& options = {})
{
    static const std::atomic<bool> notStopped { false };
    return openByteSource (link, notStopped, error, timeoutMs, options);
}

double since (double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}

std::string readSome (ByteSource& source)
{
    std::string bytes (4096, '\0');
    bytes.resize ((size_t) juce::jmax (0, source.read (bytes.data(), 4096, 100)));
    return bytes;
}
} // namespace

TEST (WebSource, SelfSignedCertificateIsRefused)
{
    const auto& c = certificates();
    ASSERT_TRUE (c.made);
    LoopbackServer server (LoopbackServer::always (LoopbackServer::reply ("HTTP/1.0 200 OK\r\n\r\nno")),
                           tlsWith (c.selfCertificate, c.selfKey));
    ASSERT_TRUE (server.isListening());
    for (const bool namingTheCa : { false, true })
    {
        const NamedAuthority authority (namingTheCa ? c.ca : juce::File());
        juce::String error;
        EXPECT_EQ (openLink (server.link ("/x"), error), nullptr);
        EXPECT_EQ (error, "Cannot connect to the station");
    }
}

TEST (WebSource, CertificateOfTheTestCaOpensOnceNamed)
{
    const auto& c = certificates();
    ASSERT_TRUE (c.made);
    LoopbackServer server (LoopbackServer::always (
                               LoopbackServer::reply ("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nICY-BR: 128\r\n\r\nbody")),
                           tlsWith (c.serverCertificate, c.serverKey));
    ASSERT_TRUE (server.isListening());
    {
        juce::String error;
        EXPECT_EQ (openLink (server.link ("/x"), error), nullptr) << "the system's store does not hold the test CA";
        EXPECT_EQ (error, "Cannot connect to the station");
    }

    const NamedAuthority authority (c.ca);
    OpenOptions options;
    options.icyMetadata = true;
    options.extraHeaders = "Range: bytes=4-\r\n";
    juce::String error;
    auto source = openLink (server.link ("/live?x=1#part"), error, 1000, options);
    ASSERT_NE (source, nullptr) << error;
    EXPECT_EQ (source->status(), 200);
    EXPECT_EQ (source->header ("content-type"), "audio/mpeg");
    EXPECT_EQ (source->headers().getAllKeys().joinIntoString (","), "content-type,icy-br");
    EXPECT_EQ (source->finalLink(), server.link ("/live?x=1#part"));
    EXPECT_EQ (readSome (*source), "body");
    EXPECT_EQ (readSome (*source), "") << "the end";

    const auto requests = server.requests();
    ASSERT_FALSE (requests.empty());
    const auto& request = requests.back();
    EXPECT_EQ (request.rfind ("GET /live?x=1 HTTP/1.1\r\n", 0), 0u) << request;
    for (const char* line : { "\r\nIcy-MetaData: 1\r\n", "\r\nUser-Agent: TAVELIN/1.5.2\r\n", "\r\nAccept: */*\r\n",
                              "\r\nRange: bytes=4-\r\n" })
        EXPECT_NE (request.find (line), std::string::npos) << line << " in\n" << request;

    // a caller's own Accept line stands in for the default one
    OpenOptions feed;
    feed.extraHeaders = "Accept: application/rss+xml\r\n";
    ASSERT_NE (openLink (server.link ("/rss"), error, 1000, feed), nullptr) << error;
    const auto asked = server.requests().back();
    EXPECT_NE (asked.find ("\r\nAccept: application/rss+xml\r\n"), std::string::npos) << asked;
    EXPECT_EQ (asked.find ("\r\nAccept:"), asked.rfind ("\r\nAccept:")) << asked;
}

TEST (WebSource, FollowsRedirectsAndMapsStatuses)
{
    const auto& c = certificates();
    ASSERT_TRUE (c.made);
    const NamedAuthority authority (c.ca);
    LoopbackServer server (
        [] (int, const std::string& request) {
            if (request.rfind ("GET /old", 0) == 0)
                return LoopbackServer::reply ("HTTP/1.0 301 Moved\r\nLocation: /new\r\n\r\n");
            if (request.rfind ("GET /new", 0) == 0)
                return LoopbackServer::reply ("HTTP/1.0 200 OK\r\n\r\nnew");
            return LoopbackServer::reply ("HTTP/1.0 404 Not Found\r\n\r\n");
        },
        tlsWith (c.serverCertificate, c.serverKey));
    juce::String error;
    auto source = openLink (server.link ("/old"), error);
    ASSERT_NE (source, nullptr) << error;
    EXPECT_EQ (source->finalLink(), server.link ("/new"));
    EXPECT_EQ (readSome (*source), "new");

    EXPECT_EQ (openLink (server.link ("/gone"), error), nullptr);
    EXPECT_EQ (error, "The station was not found (404)");
}

TEST (WebSource, StalledServerEndsTheReadAfterTheLimit)
{
    const auto& c = certificates();
    ASSERT_TRUE (c.made);
    const NamedAuthority authority (c.ca);
    LoopbackServer::Answer stalled;
    stalled.steps = { { "HTTP/1.0 200 OK\r\n\r\nabc" } };
    stalled.holdOpen = true;
    LoopbackServer server (LoopbackServer::always (stalled), tlsWith (c.serverCertificate, c.serverKey));
    juce::String error;
    auto source = openLink (server.link(), error, 1000);
    ASSERT_NE (source, nullptr) << error;
    EXPECT_EQ (readSome (*source), "abc");
    const auto start = juce::Time::getMillisecondCounterHiRes();
    char buffer[16];
    EXPECT_EQ (source->read (buffer, sizeof (buffer), 100), -1);
    EXPECT_LT (since (start), 1000 + 1000);
}

TEST (WebSource, CancelReleasesABlockedRead)
{
    const auto& c = certificates();
    ASSERT_TRUE (c.made);
    const NamedAuthority authority (c.ca);
    LoopbackServer::Answer stalled;
    stalled.steps = { { "HTTP/1.0 200 OK\r\n\r\n" } };
    stalled.holdOpen = true;
    LoopbackServer server (LoopbackServer::always (stalled), tlsWith (c.serverCertificate, c.serverKey));
    juce::String error;
    auto source = openLink (server.link(), error, 10000);
    ASSERT_NE (source, nullptr) << error;

    std::atomic<bool> reading { false };
    std::thread canceller ([&] {
        while (! reading)
            std::this_thread::yield();
        // lets the read get inside its wait
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        source->cancel();
    });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    reading = true;
    char buffer[16];
    const int got = source->read (buffer, sizeof (buffer), 100);
    const auto ms = since (start);
    canceller.join();
    EXPECT_EQ (got, -1);
    EXPECT_LT (ms, 1000) << "released long before the 10 s stall limit";
    EXPECT_EQ (source->read (buffer, sizeof (buffer), 100), -1);
}

TEST (WebSource, LargeAnswerArrivesWholeAndInOrder)
{
    const auto& c = certificates();
    ASSERT_TRUE (c.made);
    const NamedAuthority authority (c.ca);
    std::string block (65536, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (char) (i * 31 + i / 251);
    constexpr int blocks = 64; // 4 MiB: more than the source holds unread, so libcurl is held back and let go
    LoopbackServer::Answer answer;
    answer.steps = { { "HTTP/1.0 200 OK\r\n\r\n" }, { block, 0, blocks } };
    LoopbackServer server (LoopbackServer::always (answer), tlsWith (c.serverCertificate, c.serverKey));
    juce::String error;
    auto source = openLink (server.link(), error);
    ASSERT_NE (source, nullptr) << error;
    int64_t total = 0;
    std::vector<char> buffer (4096);
    for (;;)
    {
        const int got = source->read (buffer.data(), (int) buffer.size(), 100);
        if (got < 0)
            break;
        for (int i = 0; i < got; ++i)
            if (buffer[(size_t) i] != block[(size_t) ((total + i) % (int64_t) block.size())])
                FAIL() << "byte " << total + i << " differs";
        total += got;
    }
    EXPECT_EQ (total, (int64_t) blocks * (int64_t) block.size());
}
