// The program's short look-up of the database engine's ICU passes every other name on as the
// library that asks for it has it searched: a plain name by that library's own RUNPATH or
// RPATH, "$ORIGIN" as its folder. The libraries and plug-ins are built beside this test; the
// plug-ins lie in a folder only those libraries name.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <string>

extern "C" {
void* q7_open_by_runpath(const char* name);
void* q7_open_by_rpath(const char* name);
void* q7_open_by_origin(const char* name);
}

namespace {

std::string fileOf(void* handle)
{
    struct link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return {};
    return map->l_name;
}

std::string lastError()
{
    const char* e = dlerror();
    return e ? e : "";
}

}

TEST(LoaderLookUp, ALibraryLoadsItsPlugInByItsOwnSearchPath)
{
    using Open = void* (*)(const char*);
    const struct {
        const char* what;
        Open open;
        const char* name;
        const char* file;
    } cases[] = {
        {"by its RUNPATH", q7_open_by_runpath, "libq7plugin_runpath.so", "/plugins/libq7plugin_runpath.so"},
        {"by its RPATH", q7_open_by_rpath, "libq7plugin_rpath.so", "/plugins/libq7plugin_rpath.so"},
        {"from its own folder", q7_open_by_origin, "$ORIGIN/plugins/libq7plugin_origin.so",
         "/plugins/libq7plugin_origin.so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Nowhere the program itself looks.
        EXPECT_EQ(dlopen(c.name, RTLD_NOW | RTLD_LOCAL), nullptr);
        void* plugin = c.open(c.name);
        ASSERT_NE(plugin, nullptr) << lastError();
        const std::string file = fileOf(plugin);
        EXPECT_EQ(file.substr(file.size() - std::string(c.file).size()), c.file) << file;
        auto answer = reinterpret_cast<int (*)()>(dlsym(plugin, "q7_plugin_answer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
    }
}

TEST(LoaderLookUp, OtherNamesAreTheLoadersAsBefore)
{
    // A library the process holds is the one it holds.
    void* held = dlopen("libm.so.6", RTLD_NOW);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(q7_open_by_runpath("libm.so.6"), held);
    // A name found nowhere fails with the loader's error naming it.
    EXPECT_EQ(q7_open_by_runpath("libq7-nowhere.so"), nullptr);
    EXPECT_NE(lastError().find("libq7-nowhere.so"), std::string::npos);
    // An ICU of a version not installed is looked for in the installed one's folder only.
    EXPECT_EQ(q7_open_by_runpath("libicuuc.so.1"), nullptr);
    EXPECT_NE(lastError().find(Q7_ICU_DIR "/libicuuc.so.1"), std::string::npos);
}
