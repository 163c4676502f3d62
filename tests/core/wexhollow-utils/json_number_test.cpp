// Whole numbers out of outside JSON: what is read, what is refused, and the
// words a refused member gets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>

#include "wexhollow-utils/json_number.hpp"

namespace wexhollow {
namespace {

using nlohmann::json;

TEST(JsonWholeNumber, ReadAndRefusedByTable) {
    // Each row gives the value read as int32_t, int64_t and uint8_t, widened to int64_t, or
    // nullopt where the value is refused.
    struct Case {
        const char* text;
        std::optional<int64_t> as_int32;
        std::optional<int64_t> as_int64;
        std::optional<int64_t> as_uint8;
    };
    // Fractions are cut toward zero before the range check. So -0.5 becomes 0 and fits uint8_t,
    // while -1.5 becomes -1 and does not. The double 2^63 is one past INT64_MAX and is refused,
    // while -2^63 equals INT64_MIN and is read. Booleans, strings, null and arrays are never read
    // as numbers.
    const Case cases[] = {
        {"0", 0, 0, 0},
        {"-7", -7, -7, std::nullopt},
        {"255", 255, 255, 255},
        {"256", 256, 256, std::nullopt},
        {"2147483647", 2147483647, 2147483647, std::nullopt},
        {"2147483648", std::nullopt, 2147483648, std::nullopt},
        {"-2147483648", INT32_MIN, INT32_MIN, std::nullopt},
        {"-2147483649", std::nullopt, -2147483649, std::nullopt},
        {"9223372036854775807", std::nullopt, INT64_MAX, std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt, std::nullopt},  // unsigned past int64_t
        {"-9223372036854775808", std::nullopt, INT64_MIN, std::nullopt},
        {"18446744073709551615", std::nullopt, std::nullopt, std::nullopt},
        {"5555554444444444555558", std::nullopt, std::nullopt, std::nullopt},  // past 64 bits: a double
        {"12.9", 12, 12, 12},                                                    // cut toward zero
        {"-0.5", 0, 0, 0},
        {"-1.5", -1, -1, std::nullopt},
        {"1e30", std::nullopt, std::nullopt, std::nullopt},
        {"-1e30", std::nullopt, std::nullopt, std::nullopt},
        {"9.2233720368547758e18", std::nullopt, std::nullopt, std::nullopt},  // 2^63
        {"-9.2233720368547758e18", std::nullopt, INT64_MIN, std::nullopt},
        {"true", std::nullopt, std::nullopt, std::nullopt},
        {"\"4\"", std::nullopt, std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const json value = json::parse(c.text);
        const auto as_int32 = json_whole_number<int32_t>(value);
        // The optional is widened to int64_t so that one column type holds every target.
        EXPECT_EQ(as_int32 ? std::optional<int64_t>(*as_int32) : std::nullopt, c.as_int32);
        EXPECT_EQ(json_whole_number<int64_t>(value), c.as_int64);
        const auto as_uint8 = json_whole_number<uint8_t>(value);
        EXPECT_EQ(as_uint8 ? std::optional<int64_t>(*as_uint8) : std::nullopt, c.as_uint8);
    }
    // The bounds are inclusive: 5 lies below 6 and is refused, while 9 equals the top and is read.
    EXPECT_EQ(json_whole_number(json(5), 6, 9), std::nullopt);
    EXPECT_EQ(json_whole_number(json(9), 6, 9), 9);
}

TEST(JsonWholeMember, FallbackAndRefusal) {
    const json object = json::parse(R"({"n": 3, "big": 1e30, "text": "123456789012345678901234567890123456789012345"})");
    // The fallback 7 comes back when the key is absent or the value is not an object. A present
    // member that is out of range throws instead.
    EXPECT_EQ(json_whole_member<int32_t>(object, "n", 7), 3);
    EXPECT_EQ(json_whole_member<int32_t>(object, "absent", 7), 7);
    EXPECT_EQ(json_whole_member<int32_t>(json::array({1}), "n", 7), 7);
    const struct {
        const char* key;
        const char* message;
    } refusals[] = {
        {"big", "\"big\" is not a whole number from -2147483648 to 2147483647: 1e+30"},
        {"text", "\"text\" is not a whole number from -2147483648 to 2147483647: "
                 "\"123456789012345678901234567890123456789..."},
    };
    // The message quotes the key, the range of the target type and the value as JSON. A value
    // whose text runs past 40 characters is cut there and followed by three dots, as the long
    // string shows.
    for (const auto& r : refusals) {
        try {
            json_whole_member<int32_t>(object, r.key, 7);
            ADD_FAILURE() << r.key << " was read";
        } catch (const JsonNumberError& e) {
            EXPECT_STREQ(e.what(), r.message);
        }
    }
}

}  // namespace
}  // namespace wexhollow
