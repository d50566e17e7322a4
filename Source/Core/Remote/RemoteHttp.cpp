/*
 * Parses HTTP request heads and writes whole answers, with strict limits and no support for
 * request bodies. parseRequest is called with the bytes received so far until it reports something
 * other than parseIncomplete; it finds the blank line, checks characters, splits lines and fills a
 * Request. An error code becomes a plain-text Response, and writeResponse turns a Response into
 * bytes with a fixed set of headers. checkOrigin works on the parsed headers and relies on their
 * names being lower case. No state is kept between calls.
 */
#include "RemoteHttp.h"

#include <cstring>

namespace tavelin::core::remote
{

namespace
{
constexpr int maxTargetLength = 512;
constexpr int maxHeaderLines = 48;

int hexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/** '+' becomes a space and "%" with two hexadecimal digits that byte; a lone '%' stays as it is. */
juce::String urlDecode (const std::string& text)
{
    std::string bytes;
    bytes.reserve (text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '+')
            bytes += ' ';
        else if (c == '%' && i + 2 < text.size() && hexValue (text[i + 1]) >= 0 && hexValue (text[i + 2]) >= 0)
        {
            bytes += (char) (hexValue (text[i + 1]) * 16 + hexValue (text[i + 2]));
            i += 2;
        }
        else
            bytes += c;
    }
    // Bytes are collected before the UTF-8 conversion because one character may span several
    // escapes: "%C3%A9" is two bytes but one letter.
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

bool isMethod (const std::string& text)
{
    if (text.empty() || text.size() > 8)
        return false;
    for (char c : text)
        if (c < 'A' || c > 'Z')
            return false;
    return true;
}

// CR LF counts as one break, and a lone CR or LF as one too. The last line is added even when
// empty, so the result has at least one element and front() is valid.
std::vector<std::string> splitLines (const std::string& head)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < head.size(); ++i)
    {
        const char c = head[i];
        if (c == '\r' || c == '\n')
        {
            lines.push_back (line);
            line.clear();
            if (c == '\r' && i + 1 < head.size() && head[i + 1] == '\n')
                ++i;
        }
        else
            line += c;
    }
    lines.push_back (line);
    return lines;
}

std::string trimmed (const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.substr (begin, end - begin);
}

void parseQuery (const std::string& query, juce::StringPairArray& params)
{
    size_t start = 0;
    // The end of the last piece is the query's size, so start becomes size + 1 and stops the loop;
    // an empty query runs once and adds nothing.
    while (start <= query.size())
    {
        auto end = query.find ('&', start);
        if (end == std::string::npos)
            end = query.size();
        const auto piece = query.substr (start, end - start);
        if (! piece.empty())
        {
            // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". Without '=' the
            // whole piece is the key, with an empty value.
            const auto equals = piece.find ('=');
            const auto key = urlDecode (piece.substr (0, equals));
            const auto value = equals == std::string::npos ? juce::String() : urlDecode (piece.substr (equals + 1));
            if (! params.containsKey (key))
                params.set (key, value);
        }
        start = end + 1;
    }
}
} // namespace

int parseRequest (const char* data, size_t length, Request& request)
{
    // The search covers the allowed head size alone, so the blank line must end within the first
    // 4096 bytes even when more have arrived.
    const size_t window = std::min (length, maxHeadBytes);
    size_t headLength = std::string::npos;
    for (size_t i = 0; i + 4 <= window; ++i)
        if (std::memcmp (data + i, "\r\n\r\n", 4) == 0)
        {
            headLength = i;
            break;
        }
    // Below the limit the blank line may still come with the next bytes; once 4096 bytes are there
    // without it, waiting can't help.
    if (headLength == std::string::npos)
        return length >= maxHeadBytes ? parseTooLarge : parseIncomplete;

    const std::string head (data, headLength);
    // Lets through printable ASCII, tab, LF and CR. A zero byte or non-ASCII byte is refused
    // before any text is built from it; other characters must come percent-encoded in the target.
    for (unsigned char c : head)
        if (! ((c >= 32 && c <= 126) || c == 9 || c == 10 || c == 13))
            return parseMalformed;
    if (head.empty())
        return parseMalformed;

    const auto lines = splitLines (head);
    const auto& first = lines.front();

    // exactly three parts between single spaces
    const auto space1 = first.find (' ');
    const auto space2 = space1 == std::string::npos ? std::string::npos : first.find (' ', space1 + 1);
    // Requires a second space and no third, so doubled or trailing spaces make the request
    // malformed.
    if (space2 == std::string::npos || first.find (' ', space2 + 1) != std::string::npos)
        return parseMalformed;
    const auto method = first.substr (0, space1);
    const auto target = first.substr (space1 + 1, space2 - space1 - 1);
    const auto version = first.substr (space2 + 1);
    if (! isMethod (method) || target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return parseMalformed;

    // Length is tested before form, so an overlong target is answered as too large even if it
    // doesn't start with a slash.
    if (target.size() > (size_t) maxTargetLength)
        return parseTooLarge;
    if (target[0] != '/')
        return parseMalformed;
    for (unsigned char c : target)
        if (c < 33 || c > 126)
            return parseMalformed;

    // Filled on the side and copied out at the very end, so the caller's request stays unchanged
    // on each error return.
    Request parsed;
    parsed.method = juce::String (method);
    const auto question = target.find ('?');
    parsed.path = juce::String (target.substr (0, question));
    if (question != std::string::npos)
    {
        const auto query = target.substr (question + 1);
        parsed.query = juce::String (query);
        parseQuery (query, parsed.params);
    }

    // The request line is not counted: 48 header lines are the most accepted.
    if (lines.size() - 1 > (size_t) maxHeaderLines)
        return parseTooLarge;

    for (size_t i = 1; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        const auto colon = line.find (':');
        // A header line needs a colon with something before it; this also refuses a continuation
        // line that holds no colon.
        if (colon == std::string::npos || colon < 1)
            return parseMalformed;
        auto name = trimmed (line.substr (0, colon));
        if (name.empty())
            return parseMalformed;
        // Lower-casing makes lookups such as "content-length" work for any spelling. Only letters,
        // digits and '-' may remain, so a name with a space or underscore inside is malformed.
        for (auto& c : name)
        {
            if (c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');
            if (! ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
                return parseMalformed;
        }
        parsed.headers.set (juce::String (name), juce::String (trimmed (line.substr (colon + 1))));
    }

    // No body is ever read here, so a request that announces one is refused instead of leaving its
    // bytes unread. Any transfer encoding counts as a body, whatever its value.
    if (parsed.headers.containsKey ("transfer-encoding"))
        return parseHasBody;
    const auto contentLength = parsed.headers["content-length"];
    // digits only and of value 0: any number of zeros
    if (contentLength.isNotEmpty() && ! contentLength.containsOnly ("0"))
        return parseHasBody;

    request = parsed;
    return parseComplete;
}

Response textResponse (int status, const juce::String& text)
{
    Response response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    const auto* utf8 = text.toRawUTF8();
    response.body.assign (utf8, utf8 + text.getNumBytesAsUTF8());
    return response;
}

// The default covers parseMalformed, and any code not listed.
Response parseErrorResponse (int code)
{
    switch (code)
    {
        case parseTooLarge: return textResponse (431, "Request too large");
        case parseHasBody: return textResponse (413, "No request body is accepted");
        default: return textResponse (400, "Bad request");
    }
}

juce::String statusText (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 431: return "Request Header Fields Too Large";
        default: return "Error";
    }
}

// Content-Length is the byte count of the body, 0 when it is empty, and the blank line after
// "Connection: close" ends the head; the body bytes follow unchanged, so images pass through as
// they are.
std::vector<uint8_t> writeResponse (const Response& response)
{
    juce::String head;
    head << "HTTP/1.1 " << (int) response.status << " " << statusText (response.status) << "\r\n";
    if (response.contentType.isNotEmpty())
        head << "Content-Type: " << response.contentType << "\r\n";
    // The policy starts from nothing allowed and opens what a self-contained page needs: inline
    // script and style, images from this server or data URLs, and requests back to it. A page
    // loading a script or font from elsewhere would be blocked.
    head << "Content-Length: " << (juce::int64) response.body.size() << "\r\n"
         << "Cache-Control: no-store\r\n"
         << "X-Content-Type-Options: nosniff\r\n"
         << "Referrer-Policy: no-referrer\r\n"
         << "X-Frame-Options: DENY\r\n"
         << "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
            "img-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
         << "Connection: close\r\n\r\n";

    std::vector<uint8_t> bytes;
    const auto* utf8 = head.toRawUTF8();
    const auto headBytes = head.getNumBytesAsUTF8();
    bytes.reserve (headBytes + response.body.size());
    bytes.assign (utf8, utf8 + headBytes);
    bytes.insert (bytes.end(), response.body.begin(), response.body.end());
    return bytes;
}

bool checkOrigin (const Request& request)
{
    // When an Origin is present it decides alone, and sec-fetch-site isn't consulted.
    const auto origin = request.headers["origin"];
    if (origin.isNotEmpty())
    {
        const auto host = request.headers["host"];
        // The port belongs to the comparison, as it does in the Host header: the same host name
        // with another port is refused. An Origin of "null" can't match either, since it lacks the
        // scheme.
        return host.isNotEmpty() && origin.equalsIgnoreCase ("http://" + host);
    }
    const auto site = request.headers["sec-fetch-site"];
    // "none" is what a browser sends when the user opened the address directly; "same-site" and
    // "cross-site" are refused. Clients that send neither header pass.
    return site.isEmpty() || site.equalsIgnoreCase ("same-origin") || site.equalsIgnoreCase ("none");
}

} // namespace tavelin::core::remote
