/*
 * Exercises a store that keeps each value as a JSON document in a folder. Each test makes its own
 * temporary folder, points a store into it, and compares what save leaves on disk with what load
 * gives back. Sample carries the toJson and fromJson used when no coders are passed; the custom
 * coder test hands in functions instead. The two directions fail differently: a missing or
 * undecodable document loads as no value, while a save that cannot finish throws.
 */
#include "HavlornCore/settings/JSONStore.h"

#include "HavlornLogic/shared-files/LockedFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the unique name over the six X characters, so the template must be a
        // mutable string.
        std::string tmpl = (fs::temp_directory_path() / "havlorn-store-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// A value with a date, fields deliberately out of key order.
struct Sample {
    std::string zeta;
    double alpha = 0;
    Timestamp when;

    Json toJson() const {
        Json j = Json::object();
        j["zeta"] = zeta;
        // Given as b before a, so the saved text can show that nested objects are sorted too.
        // fromJson does not read it back.
        j["nested"] = Json::object({{"b", 1}, {"a", 2}});
        j["alpha"] = alpha;
        j["when"] = JSONStore::encodeDate(when);
        return j;
    }
    static Sample fromJson(const Json& j) {
        json::ObjectReader r(j);
        Sample s;
        s.zeta = r.required<std::string>("zeta");
        s.alpha = r.required<double>("alpha");
        s.when = JSONStore::decodeDate(*r.raw("when"), "when");
        return s;
    }
    bool operator==(const Sample&) const = default;
};

void writeFile(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

TEST(JSONStore, LoadMissingGivesNoneAndCreatesNothing) {
    TempDir tmp;
    JSONStore store(tmp.path / "not/yet");
    EXPECT_FALSE(store.load<Sample>("settings.json"));
    EXPECT_FALSE(fs::exists(tmp.path / "not"));
}

TEST(JSONStore, UndecodableDocumentsGiveNone) {
    TempDir tmp;
    JSONStore store(tmp.path);
    // In order: wrong top-level type, cut-off text, empty file, a number for zeta, a date written
    // as text, and missing fields.
    for (const char* text :
         {"[]", "{", "", "{\"zeta\": 1, \"alpha\": 2, \"when\": 0}",
          "{\"zeta\": \"z\", \"alpha\": 2, \"when\": \"2001-01-01T00:00:00Z\"}", "{\"zeta\": \"z\"}"}) {
        writeFile(tmp.path / "settings.json", text);
        EXPECT_FALSE(store.load<Sample>("settings.json")) << text;
    }
    // A folder under the document's name exists but cannot be read as a file.
    fs::create_directory(tmp.path / "dir.json");
    EXPECT_FALSE(store.load<Sample>("dir.json"));
}

TEST(JSONStore, SaveCreatesFolderWritesSortedPrivateDocumentAndRoundTrips) {
    TempDir tmp;
    const fs::path dir = tmp.path / "a/b/Havlorn";
    JSONStore store(dir);
    const Sample first{"z/1", 1.5, Timestamp::fromSecondsSince2001(0)};
    store.save(first, "ancestry.json");

    struct stat st {};
    ASSERT_EQ(::stat((dir / "ancestry.json").c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also holds, leaving the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string text = *readWholeFile(dir / "ancestry.json");
    EXPECT_EQ(text, "{\n  \"alpha\" : 1.5,\n  \"nested\" : {\n    \"a\" : 2,\n    \"b\" : 1\n  },\n"
                    "  \"when\" : 0,\n  \"zeta\" : \"z/1\"\n}");
    EXPECT_EQ(store.load<Sample>("ancestry.json"), first);

    const Sample second{"two", -3, Timestamp::fromSecondsSince1970(1'767'225'600.25)};
    store.save(second, "ancestry.json");
    EXPECT_EQ(store.load<Sample>("ancestry.json"), second);
    // 1767225600.25 counted from 1970, less the 978307200 seconds up to 2001, is 788918400.25. The
    // quarter second is exact in binary, so equality holds after the round trip.
    EXPECT_NE(readWholeFile(dir / "ancestry.json")->find("\"when\" : 788918400.25"), std::string::npos);
    std::vector<std::string> names;
    // A leftover temporary file from either save would show up as a second name.
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"ancestry.json"});
}

TEST(JSONStore, FailedSavesThrowAndKeepTheOldDocument) {
    TempDir tmp;
    JSONStore store(tmp.path);
    store.save(Sample{"kept", 1, Timestamp()}, "s.json");
    const std::string before = *readWholeFile(tmp.path / "s.json");
    // JSON has no notation for NaN, so this save must fail without touching the document already
    // there.
    EXPECT_THROW(store.save(Sample{"nan", std::nan(""), Timestamp()}, "s.json"), HavlornError);
    EXPECT_EQ(*readWholeFile(tmp.path / "s.json"), before);

    // The folder cannot be created where a file stands.
    writeFile(tmp.path / "file", "x");
    JSONStore blocked(tmp.path / "file/sub");
    EXPECT_THROW(blocked.save(Sample{}, "s.json"), std::exception);
}

TEST(JSONStore, CustomCodersAndDateHelpers) {
    TempDir tmp;
    JSONStore store(tmp.path);
    store.save(std::vector<int>{3, 1}, "list.json", [](const std::vector<int>& v) { return Json(v); });
    auto back = store.load<std::vector<int>>(
        "list.json", [](const Json& j) { return json::as<std::vector<int>>(j, "list"); });
    EXPECT_EQ(back, (std::vector<int>{3, 1}));
    // 978307200 is the start of 2001 in seconds since 1970, hence zero in the stored form.
    EXPECT_EQ(JSONStore::encodeDate(Timestamp::fromSecondsSince1970(978307200)), Json(0.0));
    EXPECT_THROW(JSONStore::decodeDate(Json("0")), DecodeError);
    EXPECT_EQ(JSONStore::defaultDirectory().filename(), "Havlorn");
}
