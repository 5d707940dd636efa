/*
 * Applies one pretty, key-sorted style to JSON output and rejects input that lacks a schema key.
 */
#include "HavlornCore/cli-output/CLIOutput.h"

namespace havlorn::CLIOutput {

std::string encode(const Json& document) { return json::write(document, JsonStyle::PrettySorted, false); }

void requireSchema(const json::ObjectReader& reader) {
    if (!reader.has("schema")) throw DecodeError("schema: missing");
}

} // namespace havlorn::CLIOutput
