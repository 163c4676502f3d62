// The sentences of the OpenAI-compatible client's failures, the address
// rules, and the configurations it refuses before sending anything.
#include <gtest/gtest.h>

#include <string>

#include "engine/llm/api_error.hpp"
#include "engine/llm/api_address.hpp"
#include "engine/llm/api_failure.hpp"
#include "engine/llm/openai_llm.hpp"

namespace wexhollow {
namespace {

using nlohmann::json;

// Every describer gets this key, so its appearances in server words must come back as [the key].
const std::string kKey = "sk-0123456789abcdef0123456789abcdef0123";  // 40 characters

TEST(ApiFailure, EveryStatusHasItsKindAndSentence) {
    const std::string long_message(500, 'x');
    struct Case {
        int status;
        std::string body;
        int kind;
        std::string message;
    };
    // The status decides the kind. 401 gives 2, and so does a 400 whose words refuse the key. 402
    // and 429 give 5, 403 gives 3, 404 and 405 give 4, 418 and 422 give 6, and 500 and 503 give 7.
    // Words come from error.message, a bare error string, message or detail, including inside a
    // leading array. Plain text is used once tidied. The key refusals and the HTML page quote
    // nothing, an empty body ends at the status, and quotes past 240 characters are cut with an
    // ellipsis.
    const Case cases[] = {
        {401, "{\"error\":{\"message\":\"bad key " + kKey + "\"}}", 2,
         "api.example did not accept the API key (HTTP 401). Check the key in Settings."},
        {400, "{\"error\":{\"message\":\"Incorrect API Key provided\"}}", 2,
         "api.example did not accept the API key (HTTP 400). Check the key in Settings."},
        {400, "{\"error\":\"missing api_key\"}", 2,
         "api.example did not accept the API key (HTTP 400). Check the key in Settings."},
        {402, "{\"error\":\"no money\"}", 5,
         "The account at api.example is out of credit (HTTP 402). It said: no money"},
        {403, "{\"message\":\"not for you\"}", 3,
         "api.example will not let this key use gpt-x (HTTP 403). It said: not for you"},
        {404, "{\"detail\":\"Not Found\"}", 4,
         "api.example has no model called gpt-x, or the address is not an API's (HTTP 404). It said: Not Found"},
        {405, "", 4, "api.example has no model called gpt-x, or the address is not an API's (HTTP 405)."},
        {429, "{\"error\":{\"message\":\"" + long_message + "\"}}", 5,
         "api.example is turning requests away (HTTP 429): too many at once, or the account is out of credit. It "
         "said: " + std::string(240, 'x') + "..."},
        {422, "{\"error\":{\"message\":\"key " + kKey + " cannot ask that\"}}", 6,
         "api.example did not accept the request (HTTP 422). It said: key [the key] cannot ask that"},
        {418, "  I am\n\ta teapot  ", 6, "api.example did not accept the request (HTTP 418). It said: I am  a teapot"},
        {500, "<html><body>Internal error</body></html>", 7,
         "api.example has trouble of its own (HTTP 500). Try again in a moment."},
        {503, "[{\"error\":{\"message\":\"overloaded\"}}]", 7,
         "api.example has trouble of its own (HTTP 503). Try again in a moment. It said: overloaded"},
    };
    for (const auto& c : cases) {
        ApiError e = describe_api_failure(c.status, c.body, "api.example", "gpt-x", kKey);
        EXPECT_EQ(e.kind, c.kind) << c.status << " " << c.body;
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.what(), c.message);
    }
}

TEST(ApiFailure, QuotingTidiesAndHidesTheKey) {
    struct Case {
        std::string text, key, tidy;
    };
    // Each line break or tab becomes one space, so a newline then a tab gives two. The ends are
    // trimmed. An empty key masks nothing, and a key as short as sk-1234 is left visible.
    const Case cases[] = {
        {"a " + kKey + " b " + kKey, kKey, "a [the key] b [the key]"},
        {"short sk-1234 stays", "sk-1234", "short sk-1234 stays"},
        {"\r\n line\none\t", "", "line one"},
        // Byte 240 is inside a two-byte character: the cut moves back before it.
        {std::string(239, 'a') + "\xc3\xa9" + "tail", "", std::string(239, 'a') + "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(tidy_server_text(c.text, c.key), c.tidy) << c.text;
}

TEST(ApiFailure, ErrorsInsideAnAnswerAndBrokenExchanges) {
    struct StreamCase {
        json error;
        int kind, status;
        std::string message;
    };
    // Only an integer code counts as an HTTP status and brings that status's kind and sentence, as
    // 529 and 404 do. A code given as a string or as 429.0, or a plain string error, leaves status
    // 0 and the part-way sentence of kind 7.
    const StreamCase streams[] = {
        {{{"message", "overloaded"}, {"code", 529}}, 7, 529,
         "api.example has trouble of its own (HTTP 529). Try again in a moment. It said: overloaded"},
        {{{"message", "overloaded"}, {"code", "529"}}, 7, 0, "api.example gave up part-way through. It said: overloaded"},
        {{{"message", "slow down"}, {"code", 429.0}}, 7, 0, "api.example gave up part-way through. It said: slow down"},
        {{{"message", "who?"}, {"code", 404}}, 4, 404,
         "api.example has no model called gpt-x, or the address is not an API's (HTTP 404). It said: who?"},
        {"plain words", 7, 0, "api.example gave up part-way through. It said: plain words"},
    };
    for (const auto& c : streams) {
        ApiError e = stream_error(c.error, "api.example", "gpt-x", kKey);
        EXPECT_EQ(e.kind, c.kind) << c.error.dump();
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.what(), c.message);
    }

    using E = httplib::Error;
    struct TransportCase {
        E error;
        bool part_way;
        int kind;
        std::string message;
    };
    const std::string unproven = "api.example could not prove it is who it says it is, so nothing was sent to it.";
    // A failed secure connection and a failed certificate check are both kind 1, with different
    // sentences. part_way changes the sentence only for a read error. Read, timeout and connection
    // failures are kind 0.
    const TransportCase transports[] = {
        {E::SSLConnection, false, 1, "A secure connection to api.example could not be made."},
        {E::SSLLoadingCerts, false, 1, unproven},
        {E::SSLServerVerification, true, 1, unproven},
        {E::SSLServerHostnameVerification, false, 1, unproven},
        {E::Read, true, 0, "api.example stopped answering part-way through."},
        {E::Read, false, 0, "api.example took too long to answer."},
        {E::Timeout, false, 0, "api.example took too long to answer."},
        {E::Connection, false, 0,
         "Could not reach api.example. Check the address in Settings, and that this PC is online."},
    };
    for (const auto& c : transports) {
        ApiError e = transport_error(c.error, "api.example", c.part_way);
        EXPECT_EQ(e.kind, c.kind) << httplib::to_string(c.error);
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.what(), c.message);
    }
}

TEST(ApiAddress, NormalisedOrRefused) {
    struct Case {
        std::string address, base, host, path;
        bool secure;
    };
    // Without a scheme the address gets https. The scheme is read in any case. Surrounding spaces,
    // a trailing slash and a trailing /chat/completions are removed. The base keeps scheme, host
    // and port.
    const Case good[] = {
        {"myhost:8080/api/", "https://myhost:8080", "myhost", "/api", true},
        {"HTTP://myhost/api/chat/completions/", "http://myhost", "myhost", "/api", false},
        {"  https://api.example.com/v1  ", "https://api.example.com", "api.example.com", "/v1", true},
        {"http://[::1]:8080/v1", "http://[::1]:8080", "[::1]:8080", "/v1", false},
        {"https://api.example.com", "https://api.example.com", "api.example.com", "", true},
    };
    for (const auto& c : good) {
        ApiAddress a = chat_completions_url(c.address);
        EXPECT_EQ(a.base, c.base) << c.address;
        EXPECT_EQ(a.host, c.host) << c.address;
        EXPECT_EQ(a.path, c.path) << c.address;
        EXPECT_EQ(a.secure, c.secure) << c.address;
    }
    // It is 206 characters, past the 120 that the refusal quotes, so the message shows it cut.
    const std::string long_address = "ftp://" + std::string(200, 'h');
    // Other schemes, user info, a query, a fragment, an empty host and spaces inside the address
    // are all refused with kind 9.
    const std::string refused[] = {"ftp://host/v1", "https://user@host/v1", "https://host/v1?x=1", "https://host/#v1",
                                   "https://:8080/v1", "https://ho st/v1", " https://host/v 1 ", long_address};
    for (const auto& address : refused) {
        try {
            chat_completions_url(address);
            // Reached only if no ApiError was thrown. The catch below checks the sentence
            // otherwise.
            ADD_FAILURE() << address;
        } catch (const ApiError& e) {
            EXPECT_EQ(e.kind, 9);
            EXPECT_EQ(e.what(), "The API address is not one this can use: " + address.substr(0, 120));
        }
    }
    try {
        chat_completions_url(" \t\n");
        ADD_FAILURE();
    } catch (const ApiError& e) {
        EXPECT_EQ(e.what(), std::string("No API address is set."));
    }
}

TEST(OpenAiConfig, RefusedBeforeAnythingIsSent) {
    struct Case {
        OpenAiLlm::Config config;
        std::string message;  // empty: accepted
    };
    const std::string https_please =
        ". Use an https:// address for it, or no key.";
    const Case cases[] = {
        {{"http://127.0.0.1:9/v1", "", "   ", ""}, "No model name is set for the API."},
        {{"http://127.0.0.1:9/v1", "", "m", "[1,2]"}, "The extra request JSON in Settings is not a JSON object."},
        {{"http://127.0.0.1:9/v1", "", "m", "not json"}, "The extra request JSON in Settings is not a JSON object."},
        {{"http://127.0.0.1:9/v1", "", "m", "  "}, ""},
        // A key over plain http only to this machine.
        {{"http://api.example.com/v1", kKey, "m", ""}, "The API key would travel unencrypted to api.example.com" + https_please},
        {{"http://10.0.0.7:8000/v1", kKey, "m", ""}, "The API key would travel unencrypted to 10.0.0.7" + https_please},
        {{"http://api.example.com/v1", "  ", "m", ""}, ""},
        {{"http://127.0.0.2:8000/v1", kKey, "m", ""}, ""},
        {{"http://LocalHost:8000/v1", kKey, "m", ""}, ""},
        {{"http://[::1]:8000/v1", kKey, "m", ""}, ""},
        {{"https://api.example.com/v1", kKey, "m", ""}, ""},
        // A port the HTTP library cannot read would leave it no client.
        {{"https://api.example.com:99999/v1", "", "m", ""},
         "The API address is not one this can use: https://api.example.com:99999/v1"},
    };
    // Whether construction throws picks the branch. An accepted config must expect an empty
    // message, and a refused one must match its sentence with kind 9 and status 0.
    for (const auto& c : cases) {
        try {
            OpenAiLlm llm(c.config);
            EXPECT_EQ(c.message, "") << c.config.url;
            // An accepted client describes itself by model and host, and reports no prompt
            // caching.
            EXPECT_EQ(llm.describe(), "m at " + chat_completions_url(c.config.url).host + " (API)");
            EXPECT_FALSE(llm.caches_prompt());
        } catch (const ApiError& e) {
            EXPECT_EQ(e.what(), c.message) << c.config.url;
            EXPECT_EQ(e.kind, 9);
            EXPECT_EQ(e.status, 0);
        }
    }
}

}  // namespace
}  // namespace wexhollow
