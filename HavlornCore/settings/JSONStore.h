// Keeps one value as one JSON document in one folder and reads it back:
// settings.json, protected.json and ancestry.json in the application-support
// folder. Documents are pretty-printed with sorted keys, replaced atomically
// (0600), and dates in them are numbers of seconds since 2001-01-01 (the
// date helpers below). load() never fails loudly: a missing, unreadable or
// undecodable document is nullopt and the caller uses its defaults; read()
// tells a missing document (the defaults are right) from one that is there
// but cannot be used, for the files whose defaults may not stand in for the
// user's choices. Documents are read as Havlorn's own files (readStateFile):
// a link, FIFO, folder or another user's file in their place is unreadable,
// never followed or waited on.
// Values encode through `value.toJson()` or an ADL `toJson(value)`, and decode
// through `T::fromJson(json)`, or through the functions passed in.
// Thread-safe: holds no state; readers in other processes see the old or the
// new document, and of two near-simultaneous saves the last rename wins.
#pragma once

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace havlorn {

// What is at a document's path for its reader: nothing, a document that
// decodes, or something that cannot be used (refused, not JSON, not the value).
enum class DocumentState { missing, readable, unreadable };

template <typename T> struct LoadedDocument {
    DocumentState state = DocumentState::missing;
    std::optional<T> value; // readable only
    std::string problem;    // unreadable only: why ("it is not valid JSON", "it is a symbolic link")
};

class JSONStore {
  public:
    explicit JSONStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

    // The application-support folder, worked out on each use; not created.
    static std::filesystem::path defaultDirectory();

    const std::filesystem::path& directory() const { return directory_; }

    // What is at a document's path: missing, refused (with the reason), or
    // read, with the parsed document unless it is not JSON.
    struct Read {
        StateFileRead::Found found = StateFileRead::Found::missing;
        std::optional<Json> document;
        std::string problem;
    };
    Read readDocument(std::string_view name) const;
    // The parsed document, or nullopt (missing, unreadable, not JSON).
    std::optional<Json> loadDocument(std::string_view name) const;
    // Creates the folder (new folders 0700), writes pretty sorted JSON
    // atomically with mode 0600. Throws HavlornError.
    void saveDocument(const Json& document, std::string_view name) const;

    template <typename T, typename Decode>
    LoadedDocument<T> read(std::string_view name, Decode&& decode) const {
        auto found = readDocument(name);
        if (found.found == StateFileRead::Found::missing) return {};
        if (!found.document) {
            const bool refused = found.found == StateFileRead::Found::refused;
            return {DocumentState::unreadable, std::nullopt,
                    refused ? std::move(found.problem) : std::string("it is not valid JSON")};
        }
        try {
            return {DocumentState::readable, T(decode(*found.document)), {}};
        } catch (const std::exception& e) {
            // All or nothing: a bad field drops the document.
            return {DocumentState::unreadable, std::nullopt,
                    std::string("a value does not fit: ") + e.what()};
        }
    }

    template <typename T> LoadedDocument<T> read(std::string_view name) const {
        return read<T>(name, [](const Json& j) { return T::fromJson(j); });
    }

    template <typename T, typename Decode>
    std::optional<T> load(std::string_view name, Decode&& decode) const {
        return read<T>(name, std::forward<Decode>(decode)).value;
    }

    template <typename T> std::optional<T> load(std::string_view name) const { return read<T>(name).value; }

    template <typename T, typename Encode>
    void save(const T& value, std::string_view name, Encode&& encode) const {
        saveDocument(encode(value), name);
    }

    template <typename T> void save(const T& value, std::string_view name) const {
        if constexpr (requires { value.toJson(); })
            saveDocument(value.toJson(), name);
        else
            saveDocument(toJson(value), name);
    }

    // A date as stored in these documents: seconds since 2001 (a number).
    static Json encodeDate(Timestamp date);
    // Throws DecodeError when the value is not a finite number.
    static Timestamp decodeDate(const Json& value, std::string_view what = "date");

  private:
    std::filesystem::path directory_;
};

} // namespace havlorn
