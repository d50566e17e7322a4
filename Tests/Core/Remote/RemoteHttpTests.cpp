/*
 * Checks the request parser, the error answers, the response writer and the origin check on byte
 * strings held in memory, with no socket involved. The helpers at the top build heads of an exact
 * size or header count and turn a parse into its numeric code. The tests then go from fixed tables
 * of input and expected code, through the fields of one parsed request, to the exact bytes of
 * written responses. The last test feeds damaged requests through the parser and writes an error
 * answer for those it refuses.
 */
#include "Source/Core/Remote/RemoteHttp.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

using namespace tavelin::core::remote;

namespace
{
// Passes data() with the string's own size, so inputs holding zero bytes reach the parser whole.
// The fresh local Request is copied to `out` whatever the code is, so callers assert parseComplete
// before they look at fields.
int parse (const std::string& bytes, Request* out = nullptr)
{
    Request request;
    const int code = parseRequest (bytes.data(), bytes.size(), request);
    if (out != nullptr)
        *out = request;
    return code;
}

/** A GET of `target` whose head, blank line included, is exactly `total` bytes (padded in one header value). */
std::string requestOfSize (size_t total, const std::string& target = "/")
{
    // The size counts what surrounds the padding: for "/" the start is 23 bytes and the end 4, so
    // a total of 4096 gets 4069 letters. A total smaller than start plus end would wrap around in
    // size_t.
    const std::string start = "GET " + target + " HTTP/1.1\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    return start + std::string (total - start.size() - end.size(), 'p') + end;
}

// The names differ (X-H0, X-H1, ...), so the number of lines is also the number of distinct
// headers. Even 49 lines make just 498 bytes, which keeps the size limit out of the count cases.
std::string withHeaderLines (int count)
{
    std::string text = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < count; ++i)
        text += "X-H" + std::to_string (i) + ": v\r\n";
    return text + "\r\n";
}

std::string text (const std::vector<uint8_t>& bytes)
{
    return { bytes.begin(), bytes.end() };
}
} // namespace

TEST (RemoteHttp, ParseRequestRulesAndCodes)
{
    // `bytes` is a std::string and not a C string because one row holds a zero byte.
    struct Case
    {
        const char* name;
        std::string bytes;
        int code;
    };
    const std::string del (1, '\x7f');
    // Limits are tested in pairs, at the last accepted value and one past it: the target of 512 is
    // a slash plus 511 letters. The 4096 bytes without a blank line are a 16-byte request line
    // plus 4080 letters. The row with 60 headers drops the same 16 bytes with substr and puts a
    // bad request line in front, which pins that the malformed line is reported before the excess
    // count. The last row gives its length, 18 + 3 = 21, because its zero byte would otherwise end
    // the literal.
    const Case cases[] = {
        { "plain GET", "GET /?t=x HTTP/1.1\r\nHost: a\r\n\r\n", parseComplete },
        { "HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", parseComplete },
        { "head not ended", "GET / HTTP/1.1\r\nHost: a\r\n", parseIncomplete },
        { "nothing yet", "", parseIncomplete },
        { "4096 bytes ending in the blank line", requestOfSize (4096), parseComplete },
        { "4097 bytes", requestOfSize (4097), parseTooLarge },
        { "4096 bytes without a blank line", std::string ("GET / HTTP/1.1\r\n") + std::string (4080, 'x'),
          parseTooLarge },
        { "target of 512", "GET /" + std::string (511, 'a') + " HTTP/1.1\r\n\r\n", parseComplete },
        { "target of 513", "GET /" + std::string (512, 'a') + " HTTP/1.1\r\n\r\n", parseTooLarge },
        { "48 header lines", withHeaderLines (48), parseComplete },
        { "49 header lines", withHeaderLines (49), parseTooLarge },
        { "HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", parseMalformed },
        { "lower-case method", "get / HTTP/1.1\r\n\r\n", parseMalformed },
        { "method of 8 letters", "ABCDEFGH / HTTP/1.1\r\n\r\n", parseComplete },
        { "method of 9 letters", "ABCDEFGHI / HTTP/1.1\r\n\r\n", parseMalformed },
        { "two spaces", "GET  / HTTP/1.1\r\n\r\n", parseMalformed },
        { "four parts", "GET / HTTP/1.1 x\r\n\r\n", parseMalformed },
        { "target without slash", "GET api/state HTTP/1.1\r\n\r\n", parseMalformed },
        { "tab in the target", "GET /\tx HTTP/1.1\r\n\r\n", parseMalformed },
        { "underscore in a header name", "GET / HTTP/1.1\r\nX_Y: 1\r\n\r\n", parseMalformed },
        { "header without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", parseMalformed },
        { "header starting with colon", "GET / HTTP/1.1\r\n: x\r\n\r\n", parseMalformed },
        { "empty line inside the head", "GET / HTTP/1.1\n\r\r\n\r\n", parseMalformed },
        { "byte 127 in the head", "GET / HTTP/1.1\r\nX: a" + del + "\r\n\r\n", parseMalformed },
        { "byte 200 in the head", "GET / HTTP/1.1\r\nX: \xc8\r\n\r\n", parseMalformed },
        { "tab in a value", "GET / HTTP/1.1\r\nX: a\tb\r\n\r\n", parseComplete },
        { "empty head", "\r\n\r\n", parseMalformed },
        { "content-length 0", "GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", parseComplete },
        { "content-length 00", "GET / HTTP/1.1\r\nContent-Length: 00\r\n\r\n", parseComplete },
        { "content-length 5", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", parseHasBody },
        { "content-length letters", "POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", parseHasBody },
        { "transfer-encoding", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", parseHasBody },
        { "transfer-encoding without value", "POST / HTTP/1.1\r\nTransfer-Encoding:\r\n\r\n", parseHasBody },
        { "bad line before too many headers", "GET x HTTP/1.1\r\n" + withHeaderLines (60).substr (16),
          parseMalformed },
        { "bytes after the blank line", std::string ("GET / HTTP/1.1\r\n\r\n\x00\xff\x7f", 21), parseComplete },
    };
    for (const auto& c : cases)
    {
        // Names the row in a failure message; with EXPECT below, one failing row does not hide the
        // rows after it.
        SCOPED_TRACE (c.name);
        EXPECT_EQ (parse (c.bytes), c.code);
    }
}

TEST (RemoteHttp, LinesEndAtCrLfCrOrLf)
{
    Request request;
    // Line ends may be mixed inside the head, but the head itself still closes with CR LF CR LF.
    // Here a lone CR ends the request line, a lone LF the first header and CR LF the other two.
    ASSERT_EQ (parse ("GET /p HTTP/1.1\rA: 1\nB: 2\r\nC: 3\r\n\r\n", &request), parseComplete);
    EXPECT_EQ (request.headers["a"], "1");
    EXPECT_EQ (request.headers["b"], "2");
    EXPECT_EQ (request.headers["c"], "3");
}

TEST (RemoteHttp, RequestFields)
{
    Request request;
    // One request packs in the awkward cases: a repeated key in different case, an empty pair
    // between two ampersands, a key without "=", a percent sign with bad digits and one with a
    // single digit at the very end, and blanks around the Host value.
    ASSERT_EQ (parse ("POST /api/cmd?T=abc&t=def&&c=a%2Bb+c&flag&v=%zz%4 HTTP/1.1\r\n"
                      "Host:  192.168.1.2:8765 \r\nX-Twice: one\r\nx-twice: two\r\n\r\n",
                      &request),
               parseComplete);
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.path, "/api/cmd");
    // The query keeps its raw text; decoding shows up in params alone.
    EXPECT_EQ (request.query, "T=abc&t=def&&c=a%2Bb+c&flag&v=%zz%4");
    EXPECT_EQ (request.params["t"], "abc") << "keys ignore case and the first occurrence wins";
    EXPECT_EQ (request.params["c"], "a+b c") << "%2B is a plus sign, a plus sign a space";
    EXPECT_TRUE (request.params.containsKey ("flag"));
    EXPECT_EQ (request.params["flag"], "");
    EXPECT_EQ (request.params["v"], "%zz%4") << "a % without two hexadecimal digits stays";
    EXPECT_EQ (request.headers["host"], "192.168.1.2:8765");
    // Repeated headers go the other way from repeated parameters: the last one wins here, the
    // first one wins for `t` above.
    EXPECT_EQ (request.headers["x-twice"], "two");

    // parse() assigns a fresh Request, so nothing of the POST can linger in this one. What is
    // checked is a target without a question mark, which has to give an empty query and no
    // parameters.
    ASSERT_EQ (parse ("GET / HTTP/1.1\r\n\r\n", &request), parseComplete);
    EXPECT_EQ (request.path, "/");
    EXPECT_EQ (request.query, "");
    EXPECT_EQ (request.params.size(), 0);
}

TEST (RemoteHttp, ErrorAnswersAndStatusTexts)
{
    // Ties each refusing parse code to its status and its text. The texts are compared through
    // text() because a body is a vector of bytes.
    EXPECT_EQ (parseErrorResponse (parseTooLarge).status, 431);
    EXPECT_EQ (text (parseErrorResponse (parseTooLarge).body), "Request too large");
    EXPECT_EQ (parseErrorResponse (parseHasBody).status, 413);
    EXPECT_EQ (text (parseErrorResponse (parseHasBody).body), "No request body is accepted");
    EXPECT_EQ (parseErrorResponse (parseMalformed).status, 400);
    EXPECT_EQ (text (parseErrorResponse (parseMalformed).body), "Bad request");
    EXPECT_EQ (parseErrorResponse (parseMalformed).contentType, "text/plain; charset=utf-8");

    EXPECT_EQ (statusText (200), "OK");
    EXPECT_EQ (statusText (204), "No Content");
    EXPECT_EQ (statusText (414), "URI Too Long");
    EXPECT_EQ (statusText (431), "Request Header Fields Too Large");
    // For 500 the expected text is the short "Error", while the four above are the registered HTTP
    // phrases.
    EXPECT_EQ (statusText (500), "Error");
}

TEST (RemoteHttp, WriteResponseFixedHeaders)
{
    // Ends with the blank line, so an expected answer is status line, Content-Type if there is
    // one, Content-Length, this block, then the body. The server tests keep the same header lines
    // in `fixedHeaders`, and a change to the headers has to reach both.
    const std::string fixed = "Cache-Control: no-store\r\n"
                              "X-Content-Type-Options: nosniff\r\n"
                              "Referrer-Policy: no-referrer\r\n"
                              "X-Frame-Options: DENY\r\n"
                              "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; style-src "
                              "'unsafe-inline'; img-src 'self' data:; connect-src 'self'; base-uri 'none'; "
                              "form-action 'none'; frame-ancestors 'none'\r\n"
                              "Connection: close\r\n\r\n";

    // With no contentType set the Content-Type line is left out, while Content-Length is still
    // written as 0.
    Response empty;
    empty.status = 204;
    EXPECT_EQ (text (writeResponse (empty)), "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n" + fixed);

    auto plain = textResponse (403, "Forbidden");
    EXPECT_EQ (text (writeResponse (plain)),
               "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\n" + fixed
                   + "Forbidden");

    Response binary;
    binary.contentType = "image/jpeg";
    // The zero byte in the middle shows that the body is copied by its size and not as a C string.
    binary.body = { 0xff, 0xd8, 0x00, 0xff, 0xd9 };
    const auto bytes = writeResponse (binary);
    // Must stop the test when it fails, since `bytes.end() - 5` below would otherwise step in
    // front of the vector.
    ASSERT_GE (bytes.size(), 5u);
    EXPECT_TRUE (std::equal (binary.body.begin(), binary.body.end(), bytes.end() - 5)) << "the body byte for byte";
    EXPECT_NE (text (bytes).find ("Content-Length: 5\r\n"), std::string::npos);
}

TEST (RemoteHttp, CheckOrigin)
{
    // A null pointer means the header is absent, while "" sets it to an empty value; the loop
    // below keeps the two apart.
    struct Case
    {
        const char* name;
        const char* origin;
        const char* host;
        const char* site;
        bool passes;
    };
    const Case cases[] = {
        { "same origin", "http://192.168.1.2:8765", "192.168.1.2:8765", nullptr, true },
        { "differs only in case", "HTTP://Phone.Local:8765", "phone.local:8765", nullptr, true },
        { "another host", "http://evil.example", "192.168.1.2:8765", nullptr, false },
        { "https scheme", "https://192.168.1.2:8765", "192.168.1.2:8765", nullptr, false },
        { "origin but no host", "http://192.168.1.2:8765", nullptr, nullptr, false },
        { "origin and empty host", "http://", "", nullptr, false },
        { "neither origin nor sec-fetch-site", nullptr, "h", nullptr, true },
        { "empty origin, no site", "", "h", nullptr, true },
        { "same-origin", nullptr, "h", "Same-Origin", true },
        { "none", nullptr, "h", "none", true },
        { "empty sec-fetch-site", nullptr, "h", "", true },
        { "same-site", nullptr, "h", "same-site", false },
        { "cross-site", nullptr, "h", "cross-site", false },
        { "origin decides over the site", "http://h", "h", "cross-site", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Request request;
        if (c.origin != nullptr)
            request.headers.set ("origin", c.origin);
        if (c.host != nullptr)
            request.headers.set ("host", c.host);
        if (c.site != nullptr)
            request.headers.set ("sec-fetch-site", c.site);
        EXPECT_EQ (checkOrigin (request), c.passes);
    }
}

TEST (RemoteHttp, MutatedRequestsNeverBreakTheParser)
{
    // seeded, so a failure replays; each input sits in a buffer of its exact size, so any read past it shows
    const unsigned seed = 97;
    // The output of mt19937 for a given seed is fixed by the C++ standard, and the numbers are
    // reduced with % instead of a library distribution, so the same edits come out on other
    // platforms too.
    std::mt19937 random (seed);
    // The second seed mixes line ends and percent escapes. The third is exactly as long as the
    // size limit, so one net insertion carries it over.
    const std::string seeds[] = {
        "POST /api/cmd?t=00112233445566778899aabbccddeeff&c=seek&v=12.5 HTTP/1.1\r\nHost: 10.0.0.2:8765\r\n"
        "Origin: http://10.0.0.2:8765\r\nContent-Length: 0\r\n\r\n",
        "GET /?t=%41%2b+x&T=y HTTP/1.0\r\nA:b\nC: d\r\r\n\r\n",
        requestOfSize (4096),
    };
    // A char array without a terminator, so sizeof gives its 16 entries, the zero byte among them.
    const char alphabet[] = { '\r', '\n', ' ', ':', '?', '&', '=', '%', '+', '/', '\0', '\x7f', '\xff', 'A', 'z', '0' };
    for (int round = 0; round < 10000; ++round)
    {
        std::string text = seeds[(size_t) round % std::size (seeds)];
        const int edits = 1 + (int) (random() % 8);
        // An erase can take the last character, and `% text.size()` would then divide by zero; the
        // loop stops once the text is empty.
        for (int e = 0; e < edits && ! text.empty(); ++e)
        {
            // `at` is below the size, so the three edits stay in range; erase cuts its count of 1
            // to 16 at the end of the text.
            const auto at = (size_t) random() % text.size();
            const auto c = alphabet[random() % sizeof (alphabet)];
            switch (random() % 3)
            {
                case 0: text[at] = c; break;
                case 1: text.insert (at, 1, c); break;
                default: text.erase (at, 1 + (size_t) random() % 16); break;
            }
        }
        // A std::string keeps a zero byte behind its contents, which could hide a read one past
        // the end; the vector has none. An emptied text gives size 0 and perhaps a null pointer,
        // which the parser has to accept as well.
        const std::vector<char> bytes (text.begin(), text.end());
        Request request;
        const int code = parseRequest (bytes.data(), bytes.size(), request);
        // Compares codes as numbers, so parseComplete has to stay the lowest and parseHasBody the
        // highest code.
        ASSERT_GE (code, parseComplete) << "seed " << seed << ", round " << round;
        ASSERT_LE (code, parseHasBody) << "seed " << seed << ", round " << round;
        if (code == parseComplete)
        {
            ASSERT_TRUE (request.path.startsWithChar ('/')) << "seed " << seed << ", round " << round;
            // The question mark between path and query is not counted in this sum.
            ASSERT_LE (request.path.length() + request.query.length(), 512);
            ASSERT_TRUE (request.method.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
        }
        else if (code != parseIncomplete)
        {
            // An incomplete request is left out because it is waiting for more bytes and gets no
            // error answer.
            ASSERT_FALSE (writeResponse (parseErrorResponse (code)).empty());
        }
    }
}
