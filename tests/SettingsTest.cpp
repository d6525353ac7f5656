#include "omba/settings/Settings.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Sets (or, with nullopt, unsets) an environment variable of this process; restores it after.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        Set(value);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() { Set(old_); }
    void Set(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A private temporary directory, removed with everything in it.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (fs::temp_directory_path() / "omba-settings-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Works in another directory; returns to the old one after.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const fs::path& directory) : old_(fs::current_path()) { fs::current_path(directory); }
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;
    ~ScopedWorkingDirectory() { fs::current_path(old_); }

private:
    fs::path old_;
};

void WriteFile(const fs::path& file, const std::string& text, mode_t mode) {
    std::ofstream(file, std::ios::binary) << text;
    ASSERT_EQ(chmod(file.c_str(), mode), 0) << file;
}

bool Contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

class SettingsFile : public testing::Test {
protected:
    SettingsFile() { fs::create_directories(file.parent_path()); }

    void Write(const std::string& text, mode_t mode = 0600) { WriteFile(file, text, mode); }

    omba::Settings Load() {
        diagnostics.str("");
        return omba::LoadSettings(diagnostics);
    }

    TemporaryDirectory temporary;
    ScopedVariable config{"XDG_CONFIG_HOME", temporary.path().string()};
    ScopedVariable address{"OMBATELVORAXML_FEED_BASE_ADDRESS", std::nullopt};
    fs::path file = temporary.path() / "OmbaTelvoraXml" / "OmbaTelvoraXml.conf";
    std::ostringstream diagnostics;
};

TEST_F(SettingsFile, ValuesMeanWhatTheySay) {
    const std::string defaultAddress = omba::kDefaultFeedBaseAddress;
    const std::string longValue(5000, 'p');
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> preset;
        std::string address;
        std::string warning;  // empty: no diagnostics at all
    };
    const std::vector<Case> cases = {
        {"semicolons are text", "[General]\nPasswordPreset=ab;cd\nFeedBaseAddress=http://h/p;x\n", "ab;cd",
         "http://h/p;x", ""},
        {"commas and blanks are text", "PasswordPreset=a, b\n", "a, b", defaultAddress, ""},
        {"quotes are text", "PasswordPreset=\"pa ss\"\n", "\"pa ss\"", defaultAddress, ""},
        {"backslashes are text", "PasswordPreset=a\\tb\\\\c\\x41\n", "a\\tb\\\\c\\x41", defaultAddress, ""},
        {"byte arrays are text", "PasswordPreset=@ByteArray(xy)\n", "@ByteArray(xy)", defaultAddress, ""},
        {"blanks around key and value go", " \tPasswordPreset \t= \t pa  ss \t\n", "pa  ss", defaultAddress, ""},
        {"CR LF lines", "[General]\r\nPasswordPreset=segreta\r\nFeedBaseAddress=http://h/\r\n", "segreta", "http://h/",
         ""},
        {"only the first = separates", "PasswordPreset==a=b\n", "=a=b", defaultAddress, ""},
        {"no trailing comment", "PasswordPreset=abc # ; not a comment\n", "abc # ; not a comment", defaultAddress, ""},
        {"comment lines", "# PasswordPreset=x\n;PasswordPreset=y\n  \t# PasswordPreset=z\n\n", std::nullopt,
         defaultAddress, ""},
        {"keys before any header are General", "PasswordPreset=x\n[General]\nFeedBaseAddress=http://h/\n", "x",
         "http://h/", ""},
        {"other sections are ignored",
         "[Other]\nPasswordPreset=x\nFeedBaseAddress=http://o/\n[General]\nPasswordPreset=y\n[Third]\nPasswordPreset=z\n",
         "y", defaultAddress, ""},
        {"section names are exact", "[general]\nPasswordPreset=x\n[ General ]\nPasswordPreset=y\n", std::nullopt,
         defaultAddress, ""},
        {"the last line of a key counts", "PasswordPreset=one\nPasswordPreset=two\n", "two", defaultAddress, ""},
        {"keys are case-sensitive", "passwordpreset=x\nFEEDBASEADDRESS=http://x/\n", std::nullopt, defaultAddress, ""},
        {"an empty address is not set", "FeedBaseAddress=\nPasswordPreset=\n", "", defaultAddress, ""},
        {"no continuation lines", "PasswordPreset=a\\\n b=c\n", "a\\", defaultAddress, ""},
        {"a colon is no separator", "PasswordPreset: x\n", std::nullopt, defaultAddress, "line 1 is not Key=value"},
        {"long lines, no final LF", "PasswordPreset=" + longValue, longValue, defaultAddress, ""},
        {"UTF-8 text", "PasswordPreset=p\u00e4ssw\u00f6rd \u20ac\n", "p\u00e4ssw\u00f6rd \u20ac", defaultAddress, ""},
        {"a byte order mark is skipped", "\xEF\xBB\xBF[General]\nPasswordPreset=x\n", "x", defaultAddress, ""},
        {"an empty file", "", std::nullopt, defaultAddress, ""},
        {"an invalid UTF-8 line is ignored", "PasswordPreset=se\xffgreta\nFeedBaseAddress=http://h/\n", std::nullopt,
         "http://h/", "line 1 is not valid UTF-8"},
        {"lines that end in CR alone ignore the file",
         "[General]\rPasswordPreset=x\rFeedBaseAddress=http://h/\r", std::nullopt, defaultAddress,
         "has lines that end in CR alone (not LF or CR LF) and is ignored"},
        {"one line that ends in CR alone", "FeedBaseAddress=http://h/\r", std::nullopt, defaultAddress,
         "has lines that end in CR alone"},
        {"a NUL byte is invalid", std::string("PasswordPreset=a\0b\n", 19), std::nullopt, defaultAddress,
         "line 1 is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.text);
        const omba::Settings settings = Load();
        EXPECT_EQ(settings.passwordPreset, c.preset);
        EXPECT_EQ(settings.feedBaseAddress, c.address);
        if (c.warning.empty()) {
            EXPECT_EQ(diagnostics.str(), "");
        } else {
            EXPECT_TRUE(Contains(diagnostics.str(), "ombatelvoraxml: " + file.string() + " " + c.warning))
                << diagnostics.str();
            EXPECT_FALSE(Contains(diagnostics.str(), "PasswordPreset")) << "the line's text is never shown";
        }
    }
}

TEST_F(SettingsFile, OnlyWellFormedUtf8LinesAreRead) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"\xC2\x80", true},          {"\xDF\xBF", true},          {"\xE0\xA0\x80", true},
        {"\xED\x9F\xBF", true},      {"\xEE\x80\x80", true},      {"\xEF\xBF\xBF", true},
        {"\xF0\x90\x80\x80", true},  {"\xF4\x8F\xBF\xBF", true},  {"\x7F", true},
        {"\xC0\xAF", false},         {"\xC1\xBF", false},         {"\xE0\x9F\xBF", false},
        {"\xED\xA0\x80", false},     {"\xED\xBF\xBF", false},     {"\xF0\x8F\xBF\xBF", false},
        {"\xF4\x90\x80\x80", false}, {"\xF5\x80\x80\x80", false}, {"\xFF", false},
        {"\x80", false},             {"a\xBF", false},            {"\xC2", false},
        {"\xE2\x82", false},         {"\xF0\x90\x80", false},     {"\xC2\x41", false},
        {"\xE2\x28\xA1", false},     {"\xF0\x90\x80\xC0", false},
    };
    for (const auto& [bytes, valid] : cases) {
        std::ostringstream hex;
        for (const char c : bytes) hex << std::hex << static_cast<int>(static_cast<unsigned char>(c)) << ' ';
        // Inside the value and at its very end, where a sequence can be cut short.
        for (const std::string& value : {"<" + bytes + ">", bytes}) {
            SCOPED_TRACE(hex.str() + (value == bytes ? "at the end" : "inside"));
            Write("PasswordPreset=" + value + "\n");
            const omba::Settings settings = Load();
            EXPECT_EQ(settings.passwordPreset, valid ? std::optional<std::string>(value) : std::nullopt);
            EXPECT_EQ(diagnostics.str(), valid ? "" : "ombatelvoraxml: " + file.string() +
                                                          " line 1 is not valid UTF-8 and is ignored\n");
        }
    }
}

TEST_F(SettingsFile, ModesDecideWhatIsRead) {
    struct Case {
        mode_t mode;
        bool addressRead;
        bool presetRead;
        std::string warning;
    };
    const std::string othersWrite = "ombatelvoraxml: settings ignored: " + file.string() +
                                    " can be written by group or others; run chmod go-w on it\n";
    const std::string othersRead = "ombatelvoraxml: PasswordPreset ignored: " + file.string() +
                                   " has group or world access; run chmod 600 on it\n";
    const std::vector<Case> cases = {
        {0600, true, true, ""},          {0400, true, true, ""},          {0700, true, true, ""},
        {0640, true, false, othersRead}, {0644, true, false, othersRead}, {0604, true, false, othersRead},
        {0610, true, false, othersRead}, {0620, false, false, othersWrite}, {0602, false, false, othersWrite},
        {0660, false, false, othersWrite}, {0666, false, false, othersWrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << std::oct << c.mode);
        Write("FeedBaseAddress=http://h/\nPasswordPreset=segreta\n", c.mode);
        const omba::Settings settings = Load();
        EXPECT_EQ(settings.feedBaseAddress, c.addressRead ? "http://h/" : omba::kDefaultFeedBaseAddress);
        EXPECT_EQ(settings.passwordPreset, c.presetRead ? std::optional<std::string>("segreta") : std::nullopt);
        EXPECT_EQ(diagnostics.str(), c.warning);
    }
}

TEST_F(SettingsFile, ALinkIsFollowedAndItsTargetJudged) {
    const fs::path dotfiles = temporary.path() / "dotfiles";
    fs::create_directories(dotfiles);
    struct Case {
        mode_t targetMode;
        bool addressRead;
        bool presetRead;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {0600, true, true, ""},
        {0644, true, false, "PasswordPreset ignored: " + file.string() + " has group or world access"},
        {0620, false, false, "settings ignored: " + file.string() + " can be written by group or others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "target mode " << std::oct << c.targetMode);
        // A chain of two links, the last one relative, as dotfile managers make them.
        WriteFile(dotfiles / "omba.conf", "FeedBaseAddress=http://h/\nPasswordPreset=segreta\n", c.targetMode);
        fs::remove(file);
        fs::remove(dotfiles / "current");
        fs::create_symlink("omba.conf", dotfiles / "current");
        fs::create_symlink(dotfiles / "current", file);
        const omba::Settings settings = Load();
        EXPECT_EQ(settings.feedBaseAddress, c.addressRead ? "http://h/" : omba::kDefaultFeedBaseAddress);
        EXPECT_EQ(settings.passwordPreset, c.presetRead ? std::optional<std::string>("segreta") : std::nullopt);
        if (c.warning.empty()) {
            EXPECT_EQ(diagnostics.str(), "");
        } else {
            EXPECT_TRUE(Contains(diagnostics.str(), c.warning)) << diagnostics.str();
        }
    }
}

TEST_F(SettingsFile, OnlyARegularFileIsRead) {
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
        {"a directory", [&] { fs::create_directory(file); }},
        {"a link to a device", [&] { fs::create_symlink("/dev/null", file); }},
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(file);
        make();
        alarm(20);  // a FIFO opened for reading waits for a writer: end the test rather than hang
        const omba::Settings settings = Load();
        alarm(0);
        EXPECT_EQ(settings.feedBaseAddress, omba::kDefaultFeedBaseAddress);
        EXPECT_FALSE(settings.passwordPreset);
        EXPECT_EQ(diagnostics.str(),
                  "ombatelvoraxml: settings ignored: " + file.string() + " is not a regular file\n");
    }
}

TEST_F(SettingsFile, AFileOfAnotherUserIsIgnored) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    Write("FeedBaseAddress=http://h/\nPasswordPreset=segreta\n", 0600);
    ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    const omba::Settings settings = Load();
    EXPECT_EQ(settings.feedBaseAddress, omba::kDefaultFeedBaseAddress);
    EXPECT_FALSE(settings.passwordPreset);
    EXPECT_EQ(diagnostics.str(), "ombatelvoraxml: settings ignored: " + file.string() + " is not owned by you\n");
}

TEST_F(SettingsFile, AFileOverOneMebibyteIsIgnored) {
    const std::string head = "FeedBaseAddress=http://h/\n#";
    for (const std::size_t size : {std::size_t{1024 * 1024}, std::size_t{1024 * 1024 + 1}}) {
        SCOPED_TRACE(size);
        Write(head + std::string(size - head.size(), 'x'));
        const bool read = size <= 1024 * 1024;
        const omba::Settings settings = Load();
        EXPECT_EQ(settings.feedBaseAddress, read ? "http://h/" : omba::kDefaultFeedBaseAddress);
        EXPECT_EQ(diagnostics.str(),
                  read ? "" : "ombatelvoraxml: settings ignored: " + file.string() + " is larger than 1 MiB\n");
    }
}

TEST_F(SettingsFile, AMissingFileGivesTheDefaultsQuietly) {
    const omba::Settings settings = Load();
    EXPECT_EQ(settings.feedBaseAddress, omba::kDefaultFeedBaseAddress);
    EXPECT_FALSE(settings.passwordPreset);
    EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(SettingsFile, TheEnvironmentAddressWinsUnlessEmpty) {
    struct Case {
        std::optional<std::string> variable;
        std::string file;
        std::string address;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "FeedBaseAddress=http://file/\n", "http://file/"},
        {"", "FeedBaseAddress=http://file/\n", "http://file/"},
        {"", "", omba::kDefaultFeedBaseAddress},
        {"http://env/", "FeedBaseAddress=http://file/\n", "http://env/"},
        {"http://env/", "", "http://env/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable.value_or("(unset)") + " over " + c.file);
        address.Set(c.variable);
        Write(c.file);
        EXPECT_EQ(Load().feedBaseAddress, c.address);
    }
}

// One rule for every front end: --feed, then the variable, then the file, then the built-in
// address, which only an empty password may use.
TEST_F(SettingsFile, TheOptionOverridesTheSettings) {
    using omba::FeedAddressOrigin;
    struct Case {
        std::optional<std::string> given;
        std::optional<std::string> variable;
        std::string file;
        std::string address;
        FeedAddressOrigin origin;
    };
    const std::vector<Case> cases = {
        {"http://given/", "http://env/", "FeedBaseAddress=http://file/\n", "http://given/", FeedAddressOrigin::Option},
        {std::nullopt, "http://env/", "FeedBaseAddress=http://file/\n", "http://env/", FeedAddressOrigin::Environment},
        {std::nullopt, "", "FeedBaseAddress=http://file/\n", "http://file/", FeedAddressOrigin::File},
        {std::nullopt, "", "FeedBaseAddress=\n", omba::kDefaultFeedBaseAddress, FeedAddressOrigin::BuiltIn},
        {std::nullopt, std::nullopt, "", omba::kDefaultFeedBaseAddress, FeedAddressOrigin::BuiltIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.value_or("(no option)") + ", " + c.variable.value_or("(unset)") + ", " + c.file);
        address.Set(c.variable);
        Write(c.file);
        const omba::Settings settings = Load();
        const omba::FeedAddressChoice choice = omba::FeedAddressFor(settings, c.given);
        EXPECT_EQ(choice.address, c.address);
        EXPECT_EQ(choice.origin, c.origin);
        std::string problem;
        EXPECT_EQ(omba::ChooseFeedAddress(settings, c.given, true, problem), c.address);
        const auto withPassword = omba::ChooseFeedAddress(settings, c.given, false, problem);
        EXPECT_EQ(withPassword.has_value(), c.origin != FeedAddressOrigin::BuiltIn);
        EXPECT_EQ(omba::UserFeedAddress(settings, c.given),
                  c.origin == FeedAddressOrigin::BuiltIn ? std::nullopt : std::optional<std::string>(c.address));
    }
}

TEST_F(SettingsFile, SaysWhatBecameOfTheFileAndThePreset) {
    EXPECT_FALSE(Load().fileRead);
    Write("PasswordPreset=segreta\n", 0600);
    omba::Settings settings = Load();
    EXPECT_TRUE(settings.fileRead);
    EXPECT_EQ(settings.passwordPreset, "segreta");
    EXPECT_FALSE(settings.passwordPresetIgnored);
    Write("PasswordPreset=segreta\n", 0640);
    settings = Load();
    EXPECT_TRUE(settings.fileRead);
    EXPECT_FALSE(settings.passwordPreset);
    EXPECT_EQ(settings.passwordPresetIgnored, "the settings file has group or world access");
    Write("PasswordPreset=segreta\n", 0620);
    settings = Load();
    EXPECT_FALSE(settings.fileRead);
    EXPECT_TRUE(settings.refusal);
    EXPECT_FALSE(settings.passwordPresetIgnored);
    // A file whose lines end in CR alone is ignored whole too, and says why.
    Write("FeedBaseAddress=http://h/\rPasswordPreset=segreta\r", 0600);
    settings = Load();
    EXPECT_FALSE(settings.fileRead);
    EXPECT_EQ(settings.refusal, "its lines end in CR alone (not LF or CR LF)");
    EXPECT_FALSE(settings.passwordPreset);
    std::string problem;
    EXPECT_FALSE(omba::ChooseFeedAddress(settings, std::nullopt, false, problem));
    EXPECT_NE(problem.find(" (ignored: its lines end in CR alone (not LF or CR LF))"), std::string::npos) << problem;
}

TEST(SettingsFilePath, ARelativeOrEmptyConfigHomeFallsBackToHome) {
    TemporaryDirectory home;
    ScopedVariable homeVariable("HOME", home.path().string());
    const std::string underHome = home.path().string() + "/.config/OmbaTelvoraXml/OmbaTelvoraXml.conf";
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"/srv/config", "/srv/config/OmbaTelvoraXml/OmbaTelvoraXml.conf"},
        {"/srv/config/", "/srv/config/OmbaTelvoraXml/OmbaTelvoraXml.conf"},
        {std::nullopt, underHome},
        {"", underHome},
        {"relative/config", underHome},
        {"./config", underHome},
    };
    for (const auto& [variable, path] : cases) {
        SCOPED_TRACE(variable.value_or("(unset)"));
        ScopedVariable config("XDG_CONFIG_HOME", variable);
        EXPECT_EQ(omba::SettingsFilePath(), path);
    }
}

TEST(SettingsFilePath, WithoutAnAbsoluteHomeTheAccountsHomeIsUsed) {
    const struct passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    const std::string home = account->pw_dir;
    ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
    for (const std::optional<std::string>& variable : {std::optional<std::string>(), std::optional<std::string>(""),
                                                       std::optional<std::string>("relative/home")}) {
        SCOPED_TRACE(variable.value_or("(unset)"));
        ScopedVariable homeVariable("HOME", variable);
        EXPECT_EQ(omba::SettingsFilePath(), (home == "/" ? "" : home) + "/.config/OmbaTelvoraXml/OmbaTelvoraXml.conf");
    }
}

TEST(SettingsFilePath, ARelativeConfigHomeIsNotReadFromTheWorkingDirectory) {
    TemporaryDirectory home;
    TemporaryDirectory work;
    ScopedVariable homeVariable("HOME", home.path().string());
    ScopedVariable config("XDG_CONFIG_HOME", "config");
    ScopedVariable address("OMBATELVORAXML_FEED_BASE_ADDRESS", std::nullopt);
    fs::create_directories(work.path() / "config/OmbaTelvoraXml");
    WriteFile(work.path() / "config/OmbaTelvoraXml/OmbaTelvoraXml.conf", "FeedBaseAddress=http://work/\n", 0600);
    fs::create_directories(home.path() / ".config/OmbaTelvoraXml");
    WriteFile(home.path() / ".config/OmbaTelvoraXml/OmbaTelvoraXml.conf", "FeedBaseAddress=http://home/\n", 0600);
    ScopedWorkingDirectory inWork(work.path());
    std::ostringstream diagnostics;
    EXPECT_EQ(omba::LoadSettings(diagnostics).feedBaseAddress, "http://home/");
}

class SecretFile : public testing::Test {
protected:
    std::optional<std::string> Read(const fs::path& path) {
        diagnostics.str("");
        return omba::ReadSecretFile(path.string(), diagnostics);
    }

    // A refusal names the file and never shows what it holds.
    void ExpectRefused(const fs::path& path, const std::string& why) {
        EXPECT_EQ(Read(path), std::nullopt);
        EXPECT_EQ(diagnostics.str(), "ombatelvoraxml: password file ignored: " + path.string() + " " + why + "\n");
        EXPECT_FALSE(Contains(diagnostics.str(), "segreta"));
    }

    TemporaryDirectory temporary;
    ScopedVariable credentials{"CREDENTIALS_DIRECTORY", std::nullopt};
    fs::path file = temporary.path() / "password";
    std::ostringstream diagnostics;
};

TEST_F(SecretFile, TheSecretIsTheFirstLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"segreta", "segreta"},
        {"segreta\n", "segreta"},
        {"segreta\r\nsecond line\n", "segreta"},
        {"segreta\nsecond line", "segreta"},
        {"", ""},
        {"\nsegreta\n", ""},
        {" se=gr;eta #\t\n", " se=gr;eta #\t"},
        // A CR is the password's unless an LF follows it, as on standard input.
        {"segreta\r", "segreta\r"},
        {"segreta\r\r\n", "segreta\r"},
        {"se\rgreta\n", "se\rgreta"},
    };
    for (const auto& [content, secret] : cases) {
        SCOPED_TRACE(content);
        WriteFile(file, content, 0600);
        EXPECT_EQ(Read(file), secret);
        EXPECT_EQ(diagnostics.str(), "");
    }
}

TEST_F(SecretFile, OnlyAFileNobodyElseCanAccessIsRead) {
    const std::string access = "has group or world access; run chmod 600 on it";
    const std::string write = "can be written by group or others; run chmod go-w on it";
    const std::vector<std::pair<mode_t, std::string>> cases = {
        {0600, ""},     {0400, ""},     {0700, ""},      {0640, access}, {0604, access},
        {0610, access}, {0601, access}, {0620, write},   {0602, write},  {0666, write},
    };
    for (const auto& [mode, refusal] : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << std::oct << mode);
        WriteFile(file, "segreta\n", mode);
        if (refusal.empty()) {
            EXPECT_EQ(Read(file), "segreta");
            EXPECT_EQ(diagnostics.str(), "");
        } else {
            ExpectRefused(file, refusal);
        }
    }
}

TEST_F(SecretFile, ALinkIsFollowedAndItsTargetJudged) {
    const fs::path target = temporary.path() / "target";
    const fs::path link = temporary.path() / "link";
    fs::create_symlink(target, link);
    WriteFile(target, "segreta\n", 0600);
    EXPECT_EQ(Read(link), "segreta");
    WriteFile(target, "segreta\n", 0640);
    ExpectRefused(link, "has group or world access; run chmod 600 on it");
}

TEST_F(SecretFile, AnythingButARegularFileIsRefused) {
    const fs::path fifo = temporary.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    alarm(20);  // a FIFO opened for reading waits for a writer: end the test rather than hang
    ExpectRefused(fifo, "is not a regular file");
    alarm(0);
    ExpectRefused(temporary.path(), "is not a regular file");
    ExpectRefused("/dev/null", "is not a regular file");
    ExpectRefused(temporary.path() / "missing", "cannot be opened: No such file or directory");
}

TEST_F(SecretFile, AFileOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    WriteFile(file, "segreta\n", 0600);
    ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    ExpectRefused(file, "is not owned by you");
}

// Gives `user` read access to `file` with a POSIX access ACL (the kernel's xattr form), as systemd
// does for a service's credential; the group bits of the mode become the ACL's mask, r--.
bool GrantReadWithAcl(const fs::path& file, uid_t user) {
    struct Entry {
        std::uint16_t tag, permissions;
        std::uint32_t id;
    };
    static_assert(std::endian::native == std::endian::little, "the xattr form is little-endian");
    constexpr std::uint32_t kNoId = 0xFFFFFFFF;
    const Entry entries[] = {{0x01, 4, kNoId}, {0x02, 4, user}, {0x04, 4, kNoId}, {0x10, 4, kNoId}, {0x20, 0, kNoId}};
    std::string blob(4, '\0');
    blob[0] = 2;  // the xattr format's version, little-endian
    for (const Entry& entry : entries) {
        char bytes[sizeof(Entry)];
        std::memcpy(bytes, &entry, sizeof entry);
        blob.append(bytes, sizeof bytes);
    }
    return setxattr(file.c_str(), "system.posix_acl_access", blob.data(), blob.size(), 0) == 0;
}

TEST_F(SecretFile, ASystemdCredentialIsTrustedInsideItsDirectoryOnly) {
    if (geteuid() != 0) GTEST_SKIP() << "a credential owned by root needs root";
    const fs::path directory = temporary.path() / "credentials";
    const fs::path outside = temporary.path() / "outside";
    fs::create_directories(directory);
    fs::create_directories(outside);
    WriteFile(outside / "password", "segreta\n", 0440);
    if (!GrantReadWithAcl(outside / "password", geteuid())) GTEST_SKIP() << "no ACLs on " << temporary.path();
    fs::create_symlink(outside / "password", directory / "link-outside");
    struct Case {
        std::optional<std::string> variable;
        fs::path path;
        mode_t mode;
        bool acl;
        uid_t owner;
        bool read;
    };
    const std::string absolute = directory.string();
    const fs::path inside = directory / "password";
    const std::vector<Case> cases = {
        {absolute, inside, 0400, false, 0, true},
        {absolute, inside, 0440, true, 0, true},
        {absolute + "/", inside, 0440, true, 0, true},
        {absolute, inside, 0440, false, 0, false},
        {absolute, inside, 0444, false, 0, false},
        {absolute, inside, 0460, false, 0, false},
        {absolute, inside, 0640, false, 0, false},
        {absolute, inside, 0400, false, kNobody, false},
        {absolute, inside, 0440, true, kNobody, false},
        {absolute, outside / "password", 0440, true, 0, false},
        {absolute, directory / "link-outside", 0440, true, 0, false},
        {std::nullopt, inside, 0440, true, 0, false},
        {"credentials", inside, 0440, true, 0, false},
    };
    ScopedWorkingDirectory inTemporary(temporary.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.variable.value_or("(unset)") << " " << c.path << " mode " << std::oct
                                        << c.mode << (c.acl ? " with an ACL" : "") << " owner " << std::dec
                                        << c.owner);
        credentials.Set(c.variable);
        if (c.path == inside) {
            fs::remove(c.path);
            WriteFile(c.path, "segreta\n", c.mode);
            ASSERT_EQ(chown(c.path.c_str(), c.owner, 0), 0);
            if (c.acl) {
                ASSERT_TRUE(GrantReadWithAcl(c.path, geteuid()));
            }
            ASSERT_EQ(fs::status(c.path).permissions(), static_cast<fs::perms>(c.mode));
        }
        EXPECT_EQ(Read(c.path), c.read ? std::optional<std::string>("segreta") : std::nullopt);
        EXPECT_EQ(diagnostics.str().empty(), c.read) << diagnostics.str();
        EXPECT_FALSE(Contains(diagnostics.str(), "segreta"));
    }
}

}  // namespace
