#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <string>

#include "backends/device_linux.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

struct LocaleCase {
    const char* locale;
    const char* language;
};
const LocaleCase kLocaleCases[] = {
    {"ru_RU.UTF-8", "Russian"}, {"ru", "Russian"},         {"en_US.UTF-8", "English"}, {"EN_gb", "English"},
    {"de_AT@euro", "German"},   {"uk_UA.UTF-8", "Ukrainian"}, {"be_BY", "Belarusian"}, {"fr_CA", "French"},
    {"es-MX", "Spanish"},       {"rup_MK", "Unknown"},      {"C.UTF-8", "Unknown"},   {"POSIX", "Unknown"},
    {"", "Unknown"},
};

TEST(LinuxDevice, LanguageComesFromTheLocaleCode) {
    for (const auto& c : kLocaleCases) {
        EXPECT_EQ(engine::LanguageFromLocale(c.locale), c.language) << '"' << c.locale << '"';
    }
}

bool IsLowerHex32(const std::string& id) {
    if (id.size() != 32) return false;
    for (char c : id) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

TEST(LinuxDevice, IdentifierIsAStableHashOfTheMachineId) {
    TempDir dir;
    const std::string machineId = "0123456789abcdef0123456789abcdef";
    std::ofstream(dir.File("machine-id")) << machineId << "\n";
    std::ofstream(dir.File("other-id")) << "fedcba9876543210fedcba9876543210\n";

    const std::string id = engine::ReadDeviceIdentifier(dir.File("machine-id"), dir.File("data"));
    EXPECT_TRUE(IsLowerHex32(id)) << id;
    EXPECT_NE(id, machineId);
    EXPECT_EQ(engine::ReadDeviceIdentifier(dir.File("machine-id"), dir.File("data")), id);
    EXPECT_NE(engine::ReadDeviceIdentifier(dir.File("other-id"), dir.File("data")), id);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "data")) << "nothing stored while the machine has an id";
}

TEST(LinuxDevice, WithoutAMachineIdARandomIdIsKeptPrivately) {
    TempDir dir;
    std::ofstream(dir.File("uninitialized-id")) << "uninitialized\n";
    for (const char* machineIdFile : {"missing", "uninitialized-id"}) {
        const std::string data = dir.File(std::string("data-") + machineIdFile);
        const std::string id = engine::ReadDeviceIdentifier(dir.File(machineIdFile), data);
        EXPECT_TRUE(IsLowerHex32(id)) << id;
        EXPECT_EQ(engine::ReadDeviceIdentifier(dir.File(machineIdFile), data), id) << "kept across runs";
        EXPECT_NE(engine::ReadDeviceIdentifier(dir.File(machineIdFile), data + "-elsewhere"), id);

        struct stat info {};
        ASSERT_EQ(::stat((data + "/device-id").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(data.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

TEST(LinuxDevice, LocaleVariablesInPosixPrecedence) {
    TempDir dir;
    ScopedEnv dataHome("XDG_DATA_HOME", dir.path.c_str());
    ScopedEnv all("LC_ALL", "");
    ScopedEnv messages("LC_MESSAGES", "de_DE.UTF-8");
    ScopedEnv lang("LANG", "ru_RU.UTF-8");
    engine::DeviceInfo info = engine::ReadLinuxDevice("1.4.2");
    EXPECT_EQ(info.systemLanguage, "German");
    EXPECT_EQ(info.appVersion, "1.4.2");
    EXPECT_EQ(info.buildTarget, engine::BuildTarget::Desktop);
    EXPECT_TRUE(IsLowerHex32(info.uniqueIdentifier));

    ScopedEnv allSet("LC_ALL", "uk_UA.UTF-8");
    EXPECT_EQ(engine::ReadLinuxDevice("1").systemLanguage, "Ukrainian");
    ScopedEnv noAll("LC_ALL", nullptr);
    ScopedEnv noMessages("LC_MESSAGES", nullptr);
    EXPECT_EQ(engine::ReadLinuxDevice("1").systemLanguage, "Russian");
    ScopedEnv noLang("LANG", nullptr);
    EXPECT_EQ(engine::ReadLinuxDevice("1").systemLanguage, "Unknown");
}

}  // namespace
