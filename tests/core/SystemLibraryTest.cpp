/*
 * Tests SystemLibrary, which opens a shared library by name and version and resolves symbols into
 * typed function pointers. It stays complete only while every resolve has succeeded.
 */
#include "core/SystemLibrary.h"

#include <gtest/gtest.h>

TEST(SystemLibraryTest, ResolvesWhatTheLibraryHasAndIsIncompleteOtherwise)
{
    {
        SystemLibrary maths(QStringLiteral("m"), 6);
        double (*cosine)(double) = nullptr;
        maths.resolve(cosine, "cos");
        ASSERT_NE(cosine, nullptr);
        EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
        EXPECT_TRUE(maths.isComplete());

        // One symbol missing spoils the whole set, even with later ones found.
        void (*missing)() = nullptr;
        maths.resolve(missing, "pemo_no_such_function");
        maths.resolve(cosine, "cos");
        EXPECT_EQ(missing, nullptr);
        EXPECT_FALSE(maths.isComplete());
        EXPECT_FALSE(maths.errorString().isEmpty());
    }
    {
        SystemLibrary absent(QStringLiteral("pemo-no-such-library"), 1);
        // The pointer starts non-null so the test can see resolve overwrite it with null when the
        // library itself could not be opened.
        double (*cosine)(double) = reinterpret_cast<double (*)(double)>(1);
        absent.resolve(cosine, "cos");
        EXPECT_EQ(cosine, nullptr);
        EXPECT_FALSE(absent.isComplete());
    }
}
