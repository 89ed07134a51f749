/*
 * Checks printf-style formatting, the parsing of numbers from text, and a seeded random generator.
 * Expected values are fixed in the code or recorded from an earlier run with the same seed. Two
 * pieces of state outlive a statement here: the process-wide C locale, which one test switches and
 * sets to "C" again, and the generator's state, which is seeded before each sequence.
 */
#include "platform/Format.h"
#include "platform/Rand15.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

TEST(Format, FormatsWithoutLengthLimit)
{
    EXPECT_EQ(Format("%d|%u|%s", -5, 7u, "x"), "-5|7|x");
    const std::string big(5000, 'q');
    EXPECT_EQ(Format("<%s>", big.c_str()), "<" + big + ">");
    EXPECT_EQ(Format("%g", 0.001), "0.001");
    EXPECT_EQ(Format("%g", 1e-7), "1e-07");
}

TEST(Format, AtoI64RulesAndSaturation)
{
    struct Case {
        const char* text;
        int64_t value;
    };
    // Parsing skips leading blanks, takes one sign and stops at the first non-digit, so "- 5"
    // gives 0. Values out of range stick at the nearest limit: 9223372036854775808 is one above
    // INT64_MAX.
    const Case cases[] = {{"  12abc", 12},
                          {"abc", 0},
                          {"", 0},
                          {"-1", -1},
                          {"+42 # comment", 42},
                          {"\t 2016021801   # version", 2016021801},
                          {"9223372036854775807", INT64_MAX},
                          {"9223372036854775808", INT64_MAX},
                          {"-9223372036854775808", INT64_MIN},
                          {"-99999999999999999999999", INT64_MIN},
                          {"- 5", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(AtoI64(c.text), c.value) << "text: '" << c.text << "'";
    EXPECT_EQ(AtoI64(nullptr), 0);
    EXPECT_DOUBLE_EQ(AtoF("1e-3   # comment"), 0.001);
    EXPECT_DOUBLE_EQ(AtoF("x"), 0.0);
}

// Under a decimal-comma locale numbers must still be written and read with a point.
TEST(Format, DecimalPointUnderDecimalCommaLocale)
{
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"};
    const char* chosen = nullptr;
    for (const char* n : names) {
        if (std::setlocale(LC_ALL, n)) {
            chosen = n;
            break;
        }
    }
    if (!chosen)
        GTEST_SKIP() << "no decimal-comma locale is installed (scripts/setup generates de_DE.UTF-8)";
    // Plain snprintf shows whether the chosen locale really writes "1,5"; without that, the checks
    // below would prove nothing.
    char probe[32];
    std::snprintf(probe, sizeof probe, "%g", 1.5);
    const bool isComma = std::string(probe) == "1,5";
    std::string formatted = Format("%g %.2f", 1.5, 0.25);
    double parsed = AtoF("2.75");
    // The locale applies to the whole process, so a new thread must write a point too.
    std::thread other([&] { formatted += Format(" %g", 3.5); });
    other.join();
    // Reset before the assertions, since a failed ASSERT_TRUE returns at once and would leave
    // later tests in this locale.
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(isComma) << chosen << " does not use a decimal comma";
    EXPECT_EQ(formatted, "1.5 0.25 3.5");
    EXPECT_DOUBLE_EQ(parsed, 2.75);
}

TEST(Rand15, RangeSeedingAndPerThreadState)
{
    SeedRand15(12345);
    std::vector<int> first;
    for (int i = 0; i < 1000; ++i)
        first.push_back(Rand15());
    SeedRand15(12345);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(Rand15(), first[static_cast<size_t>(i)]);
    int lo = RAND15_MAX, hi = 0;
    std::set<int> distinct;
    SeedRand15(1);
    for (int i = 0; i < 200000; ++i) {
        const int r = Rand15();
        lo = std::min(lo, r);
        hi = std::max(hi, r);
        distinct.insert(r);
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, RAND15_MAX);
    EXPECT_GT(distinct.size(), 30000u);

    // Another thread seeded alike gives the same sequence, unaffected by this thread.
    SeedRand15(12345);
    std::vector<int> fromThread;
    std::thread t([&] {
        SeedRand15(12345);
        for (int i = 0; i < 1000; ++i)
            fromThread.push_back(Rand15());
    });
    t.join();
    EXPECT_EQ(fromThread, first);
    // Seeded before the thread ran, so its 1000 draws must not have advanced this thread's
    // sequence.
    EXPECT_EQ(Rand15(), first[0]);
}
