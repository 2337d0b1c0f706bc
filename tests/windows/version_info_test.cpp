// What the built vaswalk.exe says of itself, read back the way Explorer
// reads it: its version resource carries the project's version, names and
// licence, and its manifest asks for no elevation.
#include "run_program.hpp"
#include "wide_text.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Keeps the wide path alive for the pointer below, which is set after it because globals in one
// file are initialised in order.
const std::wstring tool = widen(tool_program());
const wchar_t* const program = tool.c_str();

// Empty when the resource can't be read, with the failure already recorded. The fatal ASSERT
// macros work only in functions returning void, so each caller asserts that the block isn't empty.
std::vector<unsigned char> version_block()
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(program, &ignored);
    EXPECT_NE(size, 0u) << "no version resource, error " << GetLastError();
    std::vector<unsigned char> block(size);
    if (size != 0 && !GetFileVersionInfoW(program, 0, size, block.data())) {
        ADD_FAILURE() << "version resource unread, error " << GetLastError();
        block.clear();
    }
    return block;
}

// A value of the string table that the translation table names first.
std::wstring version_string(std::vector<unsigned char>& block, const wchar_t* name)
{
    // One entry of the translation table as it lies in the resource: two 16-bit words, so a length
    // below 4 bytes holds no entry.
    struct translation {
        WORD language;
        WORD code_page;
    }* translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                        &length)
        || length < sizeof *translations)
        return L"(no translation)";
    wchar_t path[64];
    swprintf(path, sizeof path / sizeof *path, L"\\StringFileInfo\\%04x%04x\\%ls", translations->language,
             translations->code_page, name);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&value), &length) || value == nullptr)
        return L"(missing)";
    // The value points into the block; the copy lets the result outlive it.
    return std::wstring(value);
}

TEST(VersionInfo, FixedVersionIsTheProjects)
{
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(VASWALK_VERSION, "%u.%u.%u", &major, &minor, &patch), 3) << VASWALK_VERSION;

    std::vector<unsigned char> block = version_block();
    ASSERT_FALSE(block.empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The path of a single backslash names the fixed part of the resource. The pointer it yields
    // leads into the block, which must stay alive while the fields are read.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each 32-bit field packs two 16-bit numbers, the first in the high half: version 1.2.3 gives
    // 0x00010002 here and 0x00030000 in the field below.
    EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST(VersionInfo, StringsNameTheProgramAndItsVersion)
{
    std::vector<unsigned char> block = version_block();
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(narrow(version_string(block, L"FileVersion")), VASWALK_VERSION);
    EXPECT_EQ(narrow(version_string(block, L"ProductVersion")), VASWALK_VERSION);
    EXPECT_EQ(narrow(version_string(block, L"OriginalFilename")), "vaswalk.exe");
    EXPECT_EQ(narrow(version_string(block, L"ProductName")), "vaswalk");
    // The description's wording is free; it only has to be there.
    EXPECT_NE(version_string(block, L"FileDescription"), L"(missing)");
}

// The copyright line of the project's LICENSE.
std::string license_copyright(const std::string& path)
{
    std::ifstream license(path);
    std::string line;
    while (std::getline(license, line))
        if (line.rfind("Copyright ", 0) == 0)
            return line;
    return "(no copyright line in " + path + ")";
}

TEST(VersionInfo, LegalCopyrightIsTheLicences)
{
    const std::string license = source_file("LICENSE");
    if (license.empty())
        GTEST_SKIP() << "VASWALK_SOURCE_DIR does not name the sources, whose LICENSE has the line";
    std::vector<unsigned char> block = version_block();
    ASSERT_FALSE(block.empty());
    // The resource holds the licence's line word for word with the licence's name added, so
    // changing the year or holder in one place alone fails here.
    EXPECT_EQ(narrow(version_string(block, L"LegalCopyright")), license_copyright(license) + ". MIT License.");
}

TEST(VersionInfo, ManifestRunsAsInvoker)
{
    // Loaded as data, the program is mapped for its resources only and none of its code runs.
    HMODULE module = LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();
    // Type 24 is RT_MANIFEST, and id 1 is the one under which an executable carries its own
    // manifest.
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(resource, nullptr) << "no manifest, error " << GetLastError();
    HGLOBAL loaded = LoadResource(module, resource);
    ASSERT_NE(loaded, nullptr);
    const char* bytes = static_cast<const char*>(LockResource(loaded));
    // The size is passed because resource bytes need not end in a null. The copy is made before
    // FreeLibrary, after which the bytes may no longer be read.
    std::string manifest(bytes, SizeofResource(module, resource));
    FreeLibrary(module);

    // Compared as plain text, so other spacing or another order of the attributes would fail too.
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
              std::string::npos)
        << manifest;
    // Windows 10 and 11, the last of the systems that the manifest names.
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos) << manifest;
}

}
