/*
 * Checks the largest prime factor of numbers across the unsigned range, and the identity a new
 * block starts with.
 */
#include "params/PrimeParams.h"

#include <gtest/gtest.h>

TEST(PrimeParams, LargestPrimeFactorTable)
{
    struct Case {
        unsigned n, expected;
    };
    // 0 and 1 return themselves. 729 is 3^6, 4294967295 is 3 * 5 * 17 * 257 * 65537, and 65521
    // squared still fits in 32 bits.
    const Case cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 2}, {97, 97}, {98, 7}, {729, 3}, {1000, 5},
        {1024, 2}, {4294967291u, 4294967291u}, {4294967295u, 65537},
        {1021 * 3, 1021}, {65521u * 65521u, 65521}};
    CPrimeParams prime;
    for (const Case& c : cases)
        EXPECT_EQ(prime.LargestPrimeFactor(c.n), c.expected) << "n = " << c.n;
}

TEST(PrimeParams, BlockIdentity)
{
    CPrimeParams prime;
    EXPECT_EQ(prime.m_strName, "Prime Parameters");
    EXPECT_EQ(prime.m_nVersion, 2013040201);
    EXPECT_EQ(prime.m_nCommentColumn, 40);
    EXPECT_EQ(prime.m_pLog, nullptr);
}
