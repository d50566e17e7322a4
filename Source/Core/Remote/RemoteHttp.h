#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavelin::core::remote
{

/** One parsed request head. */
struct Request
{
    juce::String method; // capital letters
    juce::String path; // the target up to the first '?'
    juce::String query; // the target after the first '?'
    juce::StringPairArray params { true }; // decoded query keys, compared ignoring case; the first occurrence wins
    juce::StringPairArray headers { true }; // by lower-case name; a repeated header replaces the earlier value
};

/** One answer. A 204 carries no content type and no body. */
struct Response
{
    int32_t status = 200;
    juce::String contentType;
    std::vector<uint8_t> body;
};

/** Result codes of parseRequest. */
enum ParseResult
{
    parseComplete = 0,
    parseIncomplete = 1,
    parseMalformed = 2,
    parseTooLarge = 3,
    parseHasBody = 4
};

/** The most bytes a request head may take, its blank line included. */
constexpr size_t maxHeadBytes = 4096;

/** Parses the bytes received so far. Fills `request` only for parseComplete. Pure, any thread; never reads past
    `length` or past the first maxHeadBytes bytes. */
int parseRequest (const char* data, size_t length, Request& request);

/** The plain-text answer to a parse result other than parseComplete or parseIncomplete. */
Response parseErrorResponse (int code);

/** A plain-text answer ("text/plain; charset=utf-8"). */
Response textResponse (int status, const juce::String& text);

/** The reason phrase of a status; "Error" for one this server does not send. */
juce::String statusText (int status);

/** The whole answer as bytes: status line, the fixed header lines and the body. */
std::vector<uint8_t> writeResponse (const Response& response);

/** True when a command may come from this request: its Origin names the Host it was sent to, or it has no Origin
    and its sec-fetch-site is missing, "same-origin" or "none". */
bool checkOrigin (const Request& request);

} // namespace tavelin::core::remote
