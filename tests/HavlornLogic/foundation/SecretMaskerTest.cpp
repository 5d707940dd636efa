#include "HavlornLogic/foundation/SecretMasker.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

const std::string M = std::string(SecretMasker::maskText);
const std::string hex40 = "3f786850e387550fdab836ed7e6dc881de23001b"; // letters and digits

struct ArgvCase {
    const char* what;
    std::vector<std::string> in;
    std::vector<std::string> out;
};

class MaskArgvTable : public ::testing::TestWithParam<ArgvCase> {};

TEST_P(MaskArgvTable, masksAsExpected) {
    const ArgvCase& c = GetParam();
    EXPECT_EQ(SecretMasker::mask(c.in), c.out) << c.what;
    // Masking is idempotent.
    EXPECT_EQ(SecretMasker::mask(SecretMasker::mask(c.in)), c.out) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskArgvTable,
    ::testing::Values(
        ArgvCase{"empty", {}, {}},
        ArgvCase{"plain command",
                 {"node", "server.js", "--port", "3000"},
                 {"node", "server.js", "--port", "3000"}},
        ArgvCase{"secret flag as last word", {"cli", "--token"}, {"cli", "--token"}},
        ArgvCase{"value after flag masked even when a flag",
                 {"cli", "--token", "--verbose"},
                 {"cli", "--token", M}},
        ArgvCase{"password value", {"db", "--password", "hunter2", "x"}, {"db", "--password", M, "x"}},
        ArgvCase{"flag=value", {"--api-key=abc"}, {"--api-key=" + M}},
        ArgvCase{"upper-case flag name", {"--API-Key=abc"}, {"--API-Key=" + M}},
        ArgvCase{"empty value after auth=", {"--auth=", "y"}, {"--auth=" + M, "y"}},
        ArgvCase{"suffix flags",
                 {"--github-token=a", "--db_password=b", "--x-api-key", "c", "--my_api_key=d"},
                 {"--github-token=" + M, "--db_password=" + M, "--x-api-key", M, "--my_api_key=" + M}},
        ArgvCase{"look-alike flags are not secret",
                 {"--monkey=1", "--authority=2", "--keychain=3"},
                 {"--monkey=1", "--authority=2", "--keychain=3"}},
        ArgvCase{"header flag only token-masked",
                 {"--header=Bearer:" + hex40, "--header=Accept"},
                 {"--header=Bearer:" + M, "--header=Accept"}},
        ArgvCase{"single dash flag", {"-p", "1234", "-key", "v"}, {"-p", "1234", "-key", M}},
        ArgvCase{"bare dashes", {"--", "-=x"}, {"--", "-=x"}},
        ArgvCase{"KEY=value assignments",
                 {"API_TOKEN=short", "OPENAI_API_KEY=sk", "PATH=/usr/bin"},
                 {"API_TOKEN=" + M, "OPENAI_API_KEY=" + M, "PATH=/usr/bin"}},
        ArgvCase{"keys that merely contain a secret word stay",
                 {"AUTHOR=bob", "MONKEY=1", "KEYCHAIN=login", "TOKENIZER=bpe", "AUTHORITY=x"},
                 {"AUTHOR=bob", "MONKEY=1", "KEYCHAIN=login", "TOKENIZER=bpe", "AUTHORITY=x"}},
        ArgvCase{
            "a secret word as a part of the key",
            {"private_dir=x", "apiKey=a", "db.password=b", "AWS_SECRET_ACCESS_KEY=c", "KEYS=d", "KEY2=e"},
            {"private_dir=" + M, "apiKey=" + M, "db.password=" + M, "AWS_SECRET_ACCESS_KEY=" + M, "KEYS=" + M,
             "KEY2=" + M}},
        ArgvCase{"secret words run together or ending a name",
                 {"APIKEY=a", "PGPASSWORD=b", "GHTOKEN=c", "OAUTH=d", "SECRETKEY=e", "API=f"},
                 {"APIKEY=" + M, "PGPASSWORD=" + M, "GHTOKEN=" + M, "OAUTH=" + M, "SECRETKEY=" + M, "API=f"}},
        ArgvCase{"word starting with = is only token-masked", {"=TOKEN"}, {"=TOKEN"}},
        ArgvCase{"hex digest inside a path", {"/cache/" + hex40 + "/file"}, {"/cache/" + M + "/file"}},
        ArgvCase{"long letters only stay", {std::string(40, 'a')}, {std::string(40, 'a')}},
        ArgvCase{"long digits only stay", {std::string(40, '7')}, {std::string(40, '7')}},
        ArgvCase{"31 characters stay", {std::string(30, 'a') + "1"}, {std::string(30, 'a') + "1"}},
        ArgvCase{"32 characters masked", {std::string(31, 'a') + "1"}, {M}},
        ArgvCase{"url query runs measured between delimiters",
                 {"https://x.io/cb?code=" + hex40 + "&state=ab12&s=" + std::string(28, 'b') + "1"},
                 {"https://x.io/cb?" + M + "&state=ab12&s=" + std::string(28, 'b') + "1"}},
        ArgvCase{"shell script in one element",
                 {"sh", "-c", "curl  -H Accept --token s3cr3t https://x"},
                 {"sh", "-c", "curl -H Accept --token " + M + " https://x"}},
        ArgvCase{"unicode key upper-cased", {"\u017Fecret=1"}, {"\u017Fecret=" + M}},
        ArgvCase{
            "password of a URL",
            {"psql", "postgresql://app:hunter2@db:5432/app?sslmode=require", "redis://:pw@cache/0"},
            {"psql", "postgresql://app:" + M + "@db:5432/app?sslmode=require", "redis://:" + M + "@cache/0"}},
        ArgvCase{"a URL user without a password stays",
                 {"git", "clone", "ssh://git@example.com/repo.git", "https://example.com/a:b@c"},
                 {"git", "clone", "ssh://git@example.com/repo.git", "https://example.com/a:b@c"}},
        ArgvCase{"JSON web token and access key id",
                 {"--jwt", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig_x", "AKIAIOSFODNN7EXAMPLE", "AKIAshort"},
                 {"--jwt", M, M, "AKIAshort"}},
        ArgvCase{"authorization header inside a script",
                 {"sh", "-c", "curl -H 'Authorization: Bearer abc123' https://x"},
                 {"sh", "-c", "curl -H 'Authorization: Bearer " + M + " https://x"}},
        ArgvCase{"key:value with a secret key",
                 {"--data", "token:abc", "host:80", "author:bob"},
                 {"--data", "token:" + M, "host:80", "author:bob"}},
        ArgvCase{"a credential after an authentication scheme",
                 {"sh", "-c",
                  "curl -H 'X: Basic dXNlcjpwYXNz' -H 'Y: Bearer abc123' -H 'Z: Bearer " +
                      hex40.substr(0, 20) + "'"},
                 {"sh", "-c", "curl -H 'X: Basic " + M + " -H 'Y: Bearer " + M + " -H 'Z: Bearer " + M}},
        ArgvCase{"slash runs in a command line are paths",
                 {"Out/Ab12Cd34Ef56Gh78/Ij90Kl12Mn34Op56Qr"},
                 {"Out/Ab12Cd34Ef56Gh78/Ij90Kl12Mn34Op56Qr"}}));

TEST(SecretMasker, flagNames) {
    EXPECT_EQ(SecretMasker::flagName("--API-Key=x"), "api-key");
    EXPECT_EQ(SecretMasker::flagName("-p"), "p");
    EXPECT_EQ(SecretMasker::flagName("--"), std::nullopt);
    EXPECT_EQ(SecretMasker::flagName("-=x"), std::nullopt);
    EXPECT_EQ(SecretMasker::flagName("-"), std::nullopt);
    EXPECT_EQ(SecretMasker::flagName("token"), std::nullopt);
}

// Free text keeps its spacing and lines; every kind of secret an agent might
// paste into a note goes.
TEST(SecretMasker, freeTextMasksWhatNotesHold) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Please stop the dev server on port 3000,\n  it is stuck.\t Thanks",
         "Please stop the dev server on port 3000,\n  it is stuck.\t Thanks"},
        {"use --token  abc now", "use --token  " + M + " now"},
        {"ends with --password", "ends with --password"},
        {"db postgres://app:hunter2@db.internal:5432/app",
         "db postgres://app:" + M + "@db.internal:5432/app"},
        {"PGPASSWORD=hunter2 psql", "PGPASSWORD=" + M + " psql"},
        {"password: hunter2, user: bob", "password: " + M + " user: bob"},
        {"{\"password\":\"hunter2\",\"user\":\"bob\"}", "{\"password\":" + M},
        {"Authorization: Bearer abc123 please", "Authorization: Bearer " + M + " please"},
        {"Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic " + M},
        {"proxy-authorization: Basic word", "proxy-authorization: Basic " + M},
        // Words that only begin or sound like a credential's name stay.
        {"Author: Alice", "Author: Alice"},
        {"Basic idea: the Bearer of news stops it", "Basic idea: the Bearer of news stops it"},
        {"Basic dXNlcjpwYXNz and Bearer abc123", "Basic " + M + " and Bearer " + M},
        {"jwt=x eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.dBjftJeZ4CVPmB92K27uhbUJU1p1r_wW1gFWFOEjXk.",
         "jwt=x " + M + "."},
        {"AKIAIOSFODNN7EXAMPLE wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", M + " " + M},
        {"Out/Ab12Cd34Ef56Gh78/Ij90Kl12Mn34Op56Qr", M},
        // A path with a dot stays; a long one without reads as a key.
        {"see src/components/Button2/index_test_file_name.tsx and /Users/Me/Project2/SomeFolderName/X1",
         "see src/components/Button2/index_test_file_name.tsx and " + M},
        {"see /Users/Me/Project2/Folder", "see /Users/Me/Project2/Folder"},
        {"key:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\r\nxyz/+ab==\n-----END RSA PRIVATE "
         "KEY-----\nok",
         "key:\n-----BEGIN RSA PRIVATE KEY-----\n" + M + "\n-----END RSA PRIVATE KEY-----\nok"},
        {"cut off: -----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBg\n",
         "cut off: -----BEGIN PRIVATE KEY-----\n" + M + "\n"},
        {"-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----",
         "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(SecretMasker::maskFreeText(in), out) << in;
        EXPECT_EQ(SecretMasker::maskFreeText(out), out) << "masking twice: " << in;
    }
}

// In a note, a long word of letters alone, in any script, is a key too;
// length counts characters, not bytes. Command lines keep such words (a long
// option or a name of letters is common there).
TEST(SecretMasker, freeTextMasksLongWordsOfLettersOfAnyScript) {
    std::string cyrillic32, umlauts16;
    for (int i = 0; i < 32; ++i)
        cyrillic32 += "\u0436";
    for (int i = 0; i < 16; ++i)
        umlauts16 += "\u00E4";
    const std::string letters32 = "QWERTYuiopASDFGHjklZXCVBNmqwertY";
    const std::pair<std::string, std::string> cases[] = {
        {"key " + letters32 + " here", "key " + M + " here"},
        {"key " + letters32.substr(1) + " stays", "key " + letters32.substr(1) + " stays"},
        {cyrillic32, M},
        {umlauts16 + umlauts16.substr(2), umlauts16 + umlauts16.substr(2)}, // 31 characters, 62 bytes
        {"--some-option=" + letters32, M},
        {"a/" + letters32 + "+_=-", M},
        {letters32 + "." + letters32, letters32 + "." + letters32},
        {"tab\t" + letters32 + "\nline", "tab\t" + M + "\nline"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(SecretMasker::maskFreeText(in), out) << in;
        EXPECT_EQ(SecretMasker::maskFreeText(out), out) << "masking twice: " << in;
    }
    EXPECT_EQ(SecretMasker::maskCommandLine("tool " + letters32), "tool " + letters32);
}

TEST(SecretMasker, commandLineCollapsesSpacesAndMasks) {
    EXPECT_EQ(SecretMasker::maskCommandLine(""), "");
    EXPECT_EQ(SecretMasker::maskCommandLine("  a   b  "), "a b");
    EXPECT_EQ(SecretMasker::maskCommandLine("GH_TOKEN=abc  gh --token x pr list"),
              "GH_TOKEN=" + M + " gh --token " + M + " pr list");
}

} // namespace
