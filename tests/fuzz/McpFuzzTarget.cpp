// libFuzzer target for the MCP framing reader and server; built and run by
// scripts/fuzz-mcp. The same entry point runs in ctest (McpFuzzTest).
#include "HavlornLogic/mcp/McpFuzzEntry.h" // tests/HavlornLogic/mcp

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return havlorn::fuzz::mcpFuzzOne(data, size);
}
