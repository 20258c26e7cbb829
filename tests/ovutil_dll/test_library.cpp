// Library loading: a bare name finds lib<name>.so beside libovutil.so, a
// library already in the process is reused, the engine directory is the last
// resort, and missing libraries or functions give NULL with the reason.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string.h>

#include <string>

#include "ov_test_support.h"
#include "ut_files.h"
#include "ut_library.h"

namespace {

typedef int (*IntFunction)(void);

TEST(Library, BareNameFindsTheLibraryBesideTheUtilityLibrary)
{
    void *handle = UT_LoadLibrary("ovtest_loadable");
    ASSERT_NE(nullptr, handle) << UT_ErrorMessage();
    IntFunction answer = reinterpret_cast<IntFunction>(UT_GetFunction(handle, "ov_test_answer"));
    ASSERT_NE(nullptr, answer);
    EXPECT_EQ(42, answer());

    // Where it came from: the staging bin directory, next to libovutil.so.
    Dl_info info;
    ASSERT_NE(0, dladdr(reinterpret_cast<void *>(answer), &info));
    EXPECT_EQ(std::filesystem::canonical(OV_STAGE_DIR "/bin/libovtest_loadable.so"),
              std::filesystem::canonical(info.dli_fname));
    EXPECT_EQ(1, UT_UnloadLibrary(handle));
}

TEST(Library, LoadedLibraryIsReused)
{
    void *first = UT_LoadLibrary("ovtest_loadable");
    ASSERT_NE(nullptr, first);
    IntFunction bump = reinterpret_cast<IntFunction>(UT_GetFunction(first, "ov_test_bump"));
    ASSERT_NE(nullptr, bump);
    EXPECT_EQ(1, bump());

    // A platform suffix is dropped; the library's own file name stands as it is.
    for (const char *name : {"ovtest_loadable", "ovtest_loadable.dll", "ovtest_loadable.DLL",
                             "ovtest_loadable.so", "libovtest_loadable.so"}) {
        void *again = UT_Load(name);
        EXPECT_EQ(first, again) << name;
        IntFunction same = reinterpret_cast<IntFunction>(UT_GetFunction(again, "ov_test_bump"));
        EXPECT_EQ(bump, same) << name;
        UT_UnloadLibrary(again);
    }
    EXPECT_EQ(2, bump()) << "one instance, one counter";

    // The utility library itself is already in the process.
    void *self = UT_LoadLibrary("ovutil");
    ASSERT_NE(nullptr, self);
    EXPECT_EQ(reinterpret_cast<void *>(&UT_LoadLibrary), UT_GetFunction(self, "UT_LoadLibrary"));
    UT_UnloadLibrary(self);
    UT_UnloadLibrary(first);
}

TEST(Library, EngineDirectoryIsTheLastResort)
{
    ovtest::ScratchDir dir;
    std::filesystem::copy_file(OV_STAGE_DIR "/bin/libovtest_loadable.so",
                               dir / "libovtest_elsewhere.so");
    {
        ovtest::EnvGuard engine("ORVANE_ENGINE_DIR", nullptr);
        EXPECT_EQ(nullptr, UT_LoadLibrary("ovtest_elsewhere"));
    }
    ovtest::EnvGuard engine("ORVANE_ENGINE_DIR", dir.path().c_str());
    void *handle = UT_LoadLibrary("ovtest_elsewhere");
    ASSERT_NE(nullptr, handle) << UT_ErrorMessage();
    IntFunction answer = reinterpret_cast<IntFunction>(UT_GetFunction(handle, "ov_test_answer"));
    ASSERT_NE(nullptr, answer);
    EXPECT_EQ(42, answer());
    UT_UnloadLibrary(handle);
}

TEST(Library, MissingLibraryOrFunctionGivesNull)
{
    ovtest::EnvGuard engine("ORVANE_ENGINE_DIR", nullptr);
    EXPECT_EQ(nullptr, UT_LoadLibrary("ovtest_no_such_library"));
    const char *expected = "Loading of library ovtest_no_such_library failed::";
    EXPECT_EQ(0, strncmp(UT_ErrorMessage(), expected, strlen(expected))) << UT_ErrorMessage();
    EXPECT_NE(nullptr, strstr(UT_ErrorMessage(), "libovtest_no_such_library.so"));
    EXPECT_EQ(nullptr, UT_Load("/nonexistent/libx.so"));
    // A missing name has a failure text of its own, not the one left before.
    EXPECT_EQ(nullptr, UT_LoadLibrary(nullptr));
    EXPECT_STREQ("Loading of library (null) failed::no library name given", UT_ErrorMessage());
    EXPECT_EQ(nullptr, UT_LoadLibrary("ovtest_no_such_library"));
    EXPECT_EQ(nullptr, UT_LoadLibrary(""));
    EXPECT_STREQ("Loading of library  failed::no library name given", UT_ErrorMessage());
    // A ".so" name is the bare name with its suffix: it is looked for as lib<name>.so.
    EXPECT_EQ(nullptr, UT_LoadLibrary("ovtest_no_such_library.so"));
    EXPECT_NE(nullptr, strstr(UT_ErrorMessage(), "libovtest_no_such_library.so"));

    void *handle = UT_LoadLibrary("ovtest_loadable");
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(nullptr, UT_GetFunction(handle, "ov_test_missing"));
    EXPECT_EQ(nullptr, UT_GetFunction(handle, nullptr));
    EXPECT_EQ(nullptr, UT_GetFunction(nullptr, "ov_test_answer"));
    UT_UnloadLibrary(handle);
    EXPECT_EQ(0, UT_UnloadLibrary(nullptr));
}

} // namespace
